// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisCloudIntegration/audio/HostedAudioCoordinator.h>
#include <QuorvantisCloudIntegration/library/HostedIdentifier.h>
#include <QuorvantisCloudIntegration/library/HostedRecordingDriver.h>
#include <QuorvantisCloudIntegration/retry/HostedTranscriptionRetrier.h>
#include <QuorvantisFoundation/BackgroundWrites.h>
#include <QuorvantisProduct/driver/LibraryArchive.h>
#include <QuorvantisProduct/driver/PublicEngineDriver.h>
#include <QuorvantisProduct/journal/JournalFiles.h>

#include <tests/QuorvantisCloudIntegration/HostedTestValues.h>
#include <tests/QuorvantisCloudIntegration/audio/CloudWAVFiles.h>
#include <tests/QuorvantisProduct/FakeRecordingEngine.h>
#include <tests/doubles/hosted/HostedDouble.h>
#include <tests/support/EventLoop.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/FakeTranscriptionProvider.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/TestCertificates.h>

#include <QDir>
#include <QFile>
#include <QPromise>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// What the tests read and set of a hosted driver's private state; its only friend.
struct HostedRecordingDriverAccess {
    static bool captureAudioConsent(const HostedRecordingDriver &driver) { return driver.m_captureAudioConsent; }
    static quint64 archiveRevision(const HostedRecordingDriver &driver) { return driver.m_archiveRevision; }
    static const QList<RecordingItem> &recordings(const HostedRecordingDriver &driver) { return driver.m_recordings; }
    static void setApplyingRemote(HostedRecordingDriver &driver, bool applying) { driver.m_applyingRemote = applying; }
    static void setTranscriptionRetryInProgress(HostedRecordingDriver &driver, bool running)
    {
        driver.m_transcriptionRetryInProgress = running;
    }
    static bool syncRunning(const HostedRecordingDriver &driver) { return driver.m_syncTask.has_value(); }
    static bool flushRunning(const HostedRecordingDriver &driver) { return driver.m_flushTask.has_value(); }
    static bool applyingRemote(const HostedRecordingDriver &driver) { return driver.m_applyingRemote; }
    static bool refreshStored(const HostedRecordingDriver &driver) { return driver.m_refreshTask.has_value(); }
    static qint64 refreshWaiterCount(const HostedRecordingDriver &driver) { return driver.m_refreshWaiterCount; }
    static void cancelStoredRefresh(HostedRecordingDriver &driver) { driver.m_refreshTask->cancellation.cancel(); }
    static QCoro::Task<void> flush(HostedRecordingDriver &driver, CancellationToken cancellation = {})
    {
        return driver.flushOutbox(std::move(cancellation));
    }
    // The outbox in memory, for a change made while the driver waits.
    static Outbox &outbox(HostedRecordingDriver &driver) { return driver.m_outbox; }
    static HostedTitleRefresh &titleRefresh(HostedRecordingDriver &driver) { return driver.m_titleRefresh; }
    static QCoro::Task<bool> refreshGeneratedTitle(HostedRecordingDriver &driver, const RecordingItem &saved)
    {
        return HostedRecordingDriver::refreshGeneratedTitle(&driver, driver.m_lifecycle, saved, {});
    }
    static QString localRecordingID(const HostedRecordingDriver &driver, const QString &id) { return driver.localRecordingID(id); }
    static QCoro::Task<void> resumeDeletion(HostedRecordingDriver &driver, const QString &id, CancellationToken cancellation = {})
    {
        return driver.resumeDeletion(id, {}, std::move(cancellation));
    }
    static qsizetype deletionTasks(const HostedRecordingDriver &driver) { return driver.m_deletionTasks.size(); }
    // A deletion task of `key` that stays in the map; its wait ends as soon as it is awaited.
    static void holdDeletionTask(HostedRecordingDriver &driver, const QString &key)
    {
        driver.m_deletionTasks.insert(key,
                                      HostedRecordingDriver::DeletionTask{QUuid::createUuid(), abandonedTask(), {}});
    }
    // A refresh that stays stored and sends nothing; its wait ends as soon as it is awaited.
    static void holdRefreshTask(HostedRecordingDriver &driver)
    {
        driver.m_refreshTask = HostedRecordingDriver::RefreshTask{QUuid::createUuid(), abandonedTask(), {}};
    }

private:
    // A task whose promise was dropped unfinished.
    static SharedTask<void> abandonedTask()
    {
        QPromise<void> unfinished;
        unfinished.start();
        return SharedTask<void>(unfinished.future());
    }
};

// A hosted driver over a real engine driver of a temporary Library folder, whose captures get fake
// engines, talking to the hosted double. The events the driver sends are collected.
class HostedRecordingDriverFixture : public ::testing::Test {
protected:
    static constexpr const char *upperId = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    static constexpr const char *lowerId = "6f9619ff-8b86-d011-b42d-00c04fc964ff";
    static constexpr const char *otherId = "0b6e5a52-8c1f-4f3e-9d43-58a1a7d3c9e2";

    std::shared_ptr<PublicEngineDriver> makeCore()
    {
        auto made = std::make_shared<PublicEngineDriver>(PublicEngineDriver::Configuration{
            .stateDirectory = folder,
            .originDirectory = std::nullopt,
            .pasteTargetSnapshot = [] { return std::optional<RecordingPasteTarget>(); },
            .stationSnapshot = [] { return QStringLiteral("studio"); },
            .providerFactory = [this](const ProductPreferences &) -> std::shared_ptr<RecordingTranscriptionProvider> { return provider; },
            .engineOperations = {},
            .scheduler = &scheduler,
        });
        made->setEngineFactory([this](const RecordingEngineHome &, std::shared_ptr<RecordingTranscriptionProvider> given) {
            auto engine = std::make_unique<FakeRecordingEngine>();
            engine->recording = enginesRecord;
            lastEngine = engine.get();
            capturing = std::move(given);
            return engine;
        });
        return made;
    }

    HostedRecordingDriver::Configuration configuration(QString apiBase = {})
    {
        return HostedRecordingDriver::Configuration{
            .core = core,
            .apiBase = apiBase.isEmpty() ? hosted.apiBase() : apiBase,
            .stateDirectory = folder,
            .tokenProvider = [this] { return credentialWith(QString::fromLatin1(token)); },
            .transport = {&scheduler, {TestCertificates::shared().authority}},
            .renewalTokenProvider = {},
            .files = HostedLibraryFiles::read(folder, core->recordings()),
        };
    }

    std::shared_ptr<HostedRecordingDriver> makeDriver()
    {
        auto made = std::make_shared<HostedRecordingDriver>(configuration());
        made->setOnEvent([this](const DriverEvent &event) { events.push_back(event); });
        return made;
    }

    // Gives the Library folder these recordings and a new `core` that reads them.
    void storeLibrary(const QList<RecordingItem> &recordings)
    {
        LibraryArchive{recordings, {}}.write(folder);
        core = makeCore();
    }

    // Plays an event of `core` as its driver would publish it.
    void coreSends(const DriverEvent &event) const { core->onEvent()(event); }

    // A saved recording of `id` whose audio lies in the capture folder.
    RecordingItem savedRecording(const QString &id)
    {
        const QString path = captureFolder + u'/' + id + QStringLiteral(".wav");
        writeBytes(path, toneWav(24000, 1, 12000));
        RecordingItem recording;
        recording.id = id;
        recording.title = QStringLiteral("A recording");
        recording.audioURL = QUrl::fromLocalFile(path);
        recording.isSaved = true;
        recording.transcriptionState = RecordingTranscriptionState::complete;
        recording.segments = {TranscriptSegment{.id = QUuid::createUuid(), .start = 0, .text = QStringLiteral("words")}};
        return recording;
    }

    // One upload waiting in the queue file, for the driver made next.
    RecordingItem queuedUpload()
    {
        const RecordingItem recording = savedRecording(QLatin1String(lowerId));
        writeBytes(folder + QStringLiteral("/audio-outbox.json"),
                   QByteArray(R"([{"id":")") + lowerId + R"(","source":")"
                       + recording.audioURL->toString(QUrl::FullyEncoded).toUtf8() + R"("}])");
        return recording;
    }

    qsizetype uploads() { return hosted.server().count("PUT", audioPath(QLatin1String(lowerId))); }

    // An outbox holding only the deletion of `id`.
    static Outbox deleting(const QString &id, std::optional<QUrl> audio = std::nullopt)
    {
        Outbox outbox;
        outbox.deletions.insert(id, DeletionIntent{std::move(audio)});
        return outbox;
    }

    // Written once the writes of earlier drivers have run, which would replace it.
    void writeOutbox(const Outbox &outbox) const
    {
        waitForBackgroundWrites();
        writeBytes(outboxPath, outbox.encoded());
    }
    Outbox outboxOnDisk() const { return HostedOutboxDocument(folder).read(); }
    // The outbox's file once every write handed over so far has run.
    Outbox outboxWritten() const
    {
        waitForBackgroundWrites();
        return outboxOnDisk();
    }
    // The audio upload queue's file once every write `driver` handed over has run.
    QList<HostedAudioJob> audioQueueOf(HostedRecordingDriver &driver) const
    {
        EXPECT_TRUE(waitForTask(driver.audio().waitForWrites(std::chrono::hours(1)), std::chrono::seconds(10)));
        return HostedAudioOutbox::read(folder + QStringLiteral("/audio-outbox.json"));
    }
    QString cachedCopy(const QString &id) const { return folder + QStringLiteral("/cloud-audio-cache/") + id.toLower() + QStringLiteral(".wav"); }
    QByteArray audioPath(const QString &id) const { return "/api/v1/recordings/" + id.toLatin1() + "/audio"; }

    // The events of one kind, in order.
    template<typename Payload>
    std::vector<std::pair<Payload, OperationScope>> sent() const
    {
        std::vector<std::pair<Payload, OperationScope>> found;
        for (const DriverEvent &event : events) {
            if (const auto *payload = std::get_if<Payload>(&event.payload))
                found.emplace_back(*payload, event.scope);
        }
        return found;
    }

    // A scope of a Library refresh, told apart from any other.
    static OperationScope refreshScope()
    {
        return OperationScope{.refresh = OperationScope::Context{.operationId = QUuid::createUuid(), .generation = 7}};
    }

    HostedDouble hosted{TestCertificates::shared().serverConfiguration};
    FakeScheduler scheduler;
    TemporaryHome home;
    QString folder = home.filePath(QStringLiteral("library"));
    QString captureFolder = JournalFiles::audioFolder(folder);
    QString outboxPath = folder + QStringLiteral("/hosted-outbox.json");
    bool captureFolderMade = QDir().mkpath(captureFolder);
    QByteArray token = hosted.broker.grantAccessToken();
    std::shared_ptr<FakeTranscriptionProvider> provider = std::make_shared<FakeTranscriptionProvider>();
    bool enginesRecord = true; // what a new engine reports once made
    FakeRecordingEngine *lastEngine = nullptr;
    // The capture-preserving provider the newest engine was given.
    std::shared_ptr<RecordingTranscriptionProvider> capturing;
    std::shared_ptr<PublicEngineDriver> core = makeCore();
    std::vector<DriverEvent> events;
};

// How an awaited call ended: empty, the sentence of its error, or "cancelled".
template<typename T>
QString endingOf(const SharedTask<T> &task)
{
    if (!runUntil([&] { return task.isFinished(); }, std::chrono::seconds(10)))
        return QStringLiteral("unfinished");
    try {
        waitFor(task.future());
        return {};
    } catch (const CancellationError &) {
        return QStringLiteral("cancelled");
    } catch (const UserFacingError &error) {
        return error.description();
    }
}

template<typename T>
QString endingOf(QCoro::Task<T> call)
{
    return endingOf(SharedTask<T>(std::move(call)));
}
