// SPDX-License-Identifier: GPL-3.0-or-later
// The session scenario's states of the transcription settings: local speech models and the hosted
// provider catalog.
#include "SessionScenario.h"

#include <QuorvantisLocalIntegration/models/LocalModelCatalog.h>

#include <QDir>
#include <QFileInfo>

namespace {
// A model of the catalog with the contents of `bytes`.
LocalModelDownload syntheticModel(const LocalModelDownload &catalogModel, const QByteArray &bytes)
{
    // The descriptor starts from the synthetic bytes, and only the identity fields come from the
    // catalog entry. Every other field stays as modelFor set it, so the model describes the small
    // test payload and not the catalog's real one.
    LocalModelDownload model = modelFor(bytes, QStringLiteral("https://localhost/") + catalogModel.fileName);
    model.id = catalogModel.id;
    model.name = catalogModel.name;
    model.detail = catalogModel.detail;
    model.fileName = catalogModel.fileName;
    return model;
}

QByteArray syntheticBytes(const QString &id)
{
    // The payload depends on the id alone, so asking twice for one model gives the same request to
    // modelBytes. The first catalog entry gets the 3'400'000 variant and any other id gets the
    // 5'800'000 one. The catalog must not be empty, because first() needs an element.
    return id == LocalModelCatalog::models().first().id ? modelBytes(3'400'000, 'f') : modelBytes(5'800'000, 'b');
}

HostedProviderCatalog::Provider hostedProvider(const QString &id, const QString &name, bool ready,
                                               const std::optional<QString> &mode, bool interim)
{
    // The model ids are built from the provider id: "quick" gives "quick-standard" and
    // "quick-large", with "quick-standard" as the default. The ids in models and modelDetails have
    // to stay the same, and the default has to be one of them.
    return HostedProviderCatalog::Provider {
        .id = id,
        .name = name,
        .ready = ready,
        .execution = QStringLiteral("hosted"),
        .models = { id + QStringLiteral("-standard"), id + QStringLiteral("-large") },
        .defaultModel = id + QStringLiteral("-standard"),
        .modelDetails = QList<HostedProviderCatalog::Model> {
            { .id = id + QStringLiteral("-standard"), .name = QStringLiteral("Standard"), .task = QStringLiteral("transcription") },
            { .id = id + QStringLiteral("-large"), .name = QStringLiteral("Large"), .task = QStringLiteral("transcription") },
        },
        .transcriptionMode = mode,
        .formats = { { .encoding = QStringLiteral("pcm_s16le"), .sampleRateHz = 24'000, .channels = 1 } },
        .interim = interim,
    };
}
}

const QList<LocalModelDownload> &SessionScenario::localModels()
{
    // Built once on the first call and kept until the program ends, so references to its elements
    // stay valid after the caller returns. The order follows the catalog, which makes first() here
    // the smaller model.
    static const QList<LocalModelDownload> models = [] {
        QList<LocalModelDownload> synthetic;
        for (const LocalModelDownload &model : LocalModelCatalog::models())
            synthetic.append(syntheticModel(model, syntheticBytes(model.id)));
        return synthetic;
    }();
    return models;
}

QByteArray SessionScenario::localModelBytes(const LocalModelDownload &model)
{
    // The bytes are made again from the id instead of being stored. This matches the descriptor
    // because syntheticModel keeps the catalog id.
    return syntheticBytes(model.id);
}

QString SessionScenario::installedPath(const LocalModelDownload &model) const
{
    return QDir(m_modelInstaller->directory()).filePath(model.installedName());
}

void SessionScenario::selectLocalModel(const QString &path, const std::optional<QByteArray> &bytes)
{
    signIn();
    // Without bytes no file is touched and only the preference changes, so a path with no file
    // behind it can be selected. An empty array still counts as bytes and is written.
    if (bytes) {
        QDir().mkpath(QFileInfo(path).path());
        writeFile(path, *bytes);
    }
    // The callback holds the path by reference, so it has to run before this method returns.
    m_session->updatePreferences([&path](ProductPreferences &preferences) { preferences.localModelPath = path; });
}

void SessionScenario::startLocalModelDownload()
{
    // Signs in and clears the chosen path, so the download starts with no local model selected.
    selectLocalModel(QString());
    const LocalModelDownload &fast = localModels().first();
    m_modelTransport->bytes = localModelBytes(fast);
    // Contents and hold point are set before the install starts, since the transport has to know
    // them when it is asked for data. A byte count of 3'400'000 puts the hold at 1'700'000.
    m_modelTransport->holdAt = fast.byteCount / 2;
    m_session->installLocalModel(fast);
    settle([this, &fast] {
        const ModelInstallState &state = m_modelInstaller->state();
        // The case is checked before received() is read, so the count is looked at only while
        // downloading. On return the download is at least half way.
        return state.stateCase() == ModelInstallState::Case::downloading && state.received() >= fast.byteCount / 2;
    });
}

HostedProviderCatalog SessionScenario::hostedCatalog(bool supportsSelection)
{
    // The three providers cover different states: ready with a realtime mode and interim results,
    // ready with no mode, and not ready with a segmented mode. The default has to name one of
    // their ids.
    return HostedProviderCatalog {
        .defaultProvider = QStringLiteral("quick"),
        .providers = { hostedProvider(QStringLiteral("quick"), QStringLiteral("Quick Stream"), true, QStringLiteral("realtime"), true),
                       hostedProvider(QStringLiteral("batch"), QStringLiteral("Batch Files"), true, std::nullopt, false),
                       hostedProvider(QStringLiteral("legacy"), QStringLiteral("Legacy Engine"), false,
                                      QStringLiteral("segmented"), false) },
        .supportsSelection = supportsSelection,
    };
}

void SessionScenario::enterHosted(std::function<QCoro::Task<HostedProviderCatalog>()> load, bool signedIn)
{
    // The loader goes in before the mode changes and before sign-in, so a load that either step
    // starts is counted and gets this scenario's catalog.
    m_session->hostedProviders().setLoader([this, load = std::move(load)](QString) {
        ++m_hostedLoads;
        return load();
    });
    m_session->updatePreferences([](ProductPreferences &preferences) { preferences.mode = TranscriptionMode::hosted; });
    // When signed out it returns without waiting for any load.
    if (!signedIn)
        return;
    signIn();
    // A held load stays loading; any other runs to its end.
    settle([this] { return m_hostedLoads == 1 && (m_catalogHeld || !m_session->hostedProviders().isLoading()); });
}

QCoro::Task<HostedProviderCatalog> SessionScenario::heldHostedLoad()
{
    // Set before the first suspension, so the wait in enterHosted can end while the provider list
    // is still loading.
    m_catalogHeld = true;
    const SharedTask<HostedProviderCatalog> loaded(m_pendingCatalog->future());
    // The coroutine stays suspended here until finishHostedLoad supplies the catalog. The shared
    // task is a local, so it lives in the coroutine frame for the whole wait.
    HostedProviderCatalog catalog = co_await loaded;
    co_return catalog;
}

void SessionScenario::finishHostedLoad()
{
    // The result has to come before finish(), because a promise ignores results added after it has
    // finished.
    m_pendingCatalog->addResult(hostedCatalog(true));
    m_pendingCatalog->finish();
}
