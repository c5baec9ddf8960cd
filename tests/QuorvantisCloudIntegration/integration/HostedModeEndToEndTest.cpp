// SPDX-License-Identifier: GPL-3.0-or-later
// Hosted mode end to end, as the application wires it: the session signs in through the browser
// into the desktop's Secret Service, then runs on the hosted driver around the engine driver,
// whose provider factory gives the hosted stream provider with the account's credential sources.
// The real engine records from faked desktop operations, and the hosted doubles are the service
// over loopback TLS: captures, generated titles, paste history, audio upload and playback,
// refresh, rename, deletion, a transcription retry and quitting, every request checked for a
// credential the service no longer honours, and the logs for the sign-in's secrets.
#include "HostedEndToEndFixture.h"

#include <QuorvantisCloudIntegration/library/HostedIdentifier.h>
#include <QuorvantisCloudIntegration/library/HostedRecordingDriver.h>
#include <QuorvantisProduct/diagnostics/ProductSystemLog.h>
#include <QuorvantisProduct/driver/PublicEngineDriver.h>
#include <QuorvantisProduct/model/OriginStation.h>
#include <QuorvantisProduct/model/UnavailableSessionDriver.h>
#include <QuorvantisProduct/session/ProductSession.h>

#include <tests/support/AudioSignals.h>
#include <tests/support/FakeAudioPlayer.h>
#include <tests/support/ReadyTask.h>

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>

namespace hosted_mode_end_to_end_test {

using namespace std::chrono_literals;

const QString kThisStation = QStringLiteral("this-desk");

class HostedModeEndToEnd : public HostedEndToEndFixture {
protected:
    HostedModeEndToEnd()
    {
        vault = std::make_shared<SecretServiceTokenVault>();
        remake([this](CloudConnectionController::Configuration &made) { made.scheduler = &realDate; });
        // A retry-mode stream needs an allowance that fits the recording.
        hosted.stream.script.audioDurationMs = 3'600'000;
        // As the service does once a capture's stream has its final: the transcribed recording is
        // kept under the capture's id, and its title is generated after one poll.
        hosted.stream.onFinal = [this, finishRetry = hosted.stream.onFinal](const QJsonObject &start) {
            finishRetry(start);
            if (start.contains(QStringLiteral("retryAttemptId")) || !serviceKeepsCaptures)
                return;
            HostedRecordings::Recording kept;
            kept.id = start.value(QStringLiteral("sessionId")).toString().toLower();
            kept.title = QStringLiteral("Untitled");
            kept.titleState = QStringLiteral("pending");
            kept.transcript = hosted.stream.script.finalText;
            kept.transcriptionRevision = QString::fromLatin1(QCryptographicHash::hash(kept.id.toUtf8(), QCryptographicHash::Sha256).toHex());
            hosted.recordings.store(kept);
            hosted.recordings.scriptTitle(kept.id, {.polls = 1, .title = generatedTitle});
        };
        hosted.server().observe([this](const HttpStandIn::Request &request) { inspect(request); });
        m_previousSink = ProductSystemLog::setSink([this](const QString &category, const QString &text) {
            const QMutexLocker locked(&m_systemLogLock);
            m_systemLog.append(category + QStringLiteral(": ") + text);
        });
    }

    ~HostedModeEndToEnd() override
    {
        // The driver's background work ends before the scheduler and the desktop it uses go.
        const std::weak_ptr<HostedRecordingDriver> retired = hostedDriver;
        if (hostedDriver)
            hostedDriver->cancelBackgroundWork();
        hostedDriver.reset();
        session.reset();
        EXPECT_TRUE(pumpUntil([&] { return retired.expired() && (!background || background->isIdle()); }, 10s));
        ProductSystemLog::setSink(m_previousSink);
    }

    void TearDown() override { EXPECT_NO_THROW(vault->deleteItem(CloudTokens::namespaceFor(base()))); }

    void SetUp() override
    {
        session = std::make_unique<ProductSession>(ProductSession::Configuration {
            .driver = std::make_shared<UnavailableSessionDriver>(),
            .accessibilitySetup = AccessibilitySetup::preview(),
            .launchAtLoginSetup = LaunchAtLoginSetup::preview(),
            .scheduler = &system,
        });
        background = session->backgroundWork();
        ProductPreferences preferences;
        preferences.mode = TranscriptionMode::hosted;
        preferences.apiBase = hosted.apiBase();
        preferences.saveAudioAcrossDevices = true;
        preferences.autoPaste = true;
        session->setPreferences(preferences);
        session->makeAudioPlayer = [this](const QUrl &file) {
            played.append(file);
            return readyTask<std::shared_ptr<ProductAudioPlayer>>(std::make_shared<FakeAudioPlayer>(3.0));
        };
        // The shell's hooks: the sign-in goes to the default browser, and a change of account or
        // preferences puts the session on the driver of the account's Library.
        session->signIn = [this] { return controller->signIn(hosted.apiBase(), SignInBrowser::defaultBrowser); };
        session->onPreferencesChanged = [this](const ProductPreferences &) {
            if (session->account().isSignedIn && !hostedDriver)
                session->replaceDriver([this] { return makeDriver(); });
        };
    }

    // The hosted driver around the engine driver of the account's Library folder.
    std::shared_ptr<RecordingSessionDriver> makeDriver()
    {
        const ProductPreferences preferences = session->preferences();
        const QString folder = home.filePath(QStringLiteral("Hosted Library"));
        auto engine = std::make_shared<PublicEngineDriver>(PublicEngineDriver::Configuration {
            .stateDirectory = folder,
            .originDirectory = home.path(),
            .pasteTargetSnapshot = [] { return std::nullopt; },
            .stationSnapshot = [] { return std::optional(kThisStation); },
            .providerFactory = [this](const ProductPreferences &) { return hostedProvider(background); },
            .engineOperations = desktop.fakeOperations(),
            .scheduler = &system,
        });
        engine->updatePreferences(preferences);
        const HostedCredentialProviders credentials = hostedCredentialProviders(*controller, preferences.apiBase, background);
        auto driver = std::make_shared<HostedRecordingDriver>(HostedRecordingDriver::Configuration {
            .core = engine,
            .apiBase = preferences.apiBase,
            .stateDirectory = folder,
            .tokenProvider = credentials.tokenProvider,
            .transport = {.scheduler = &system, .loopbackAuthorities = {TestCertificates::shared().authority}},
            .renewalTokenProvider = credentials.renewalTokenProvider,
            .files = HostedLibraryFiles::read(folder, engine->recordings()),
        });
        driver->updatePreferences(preferences);
        hostedDriver = driver;
        return driver;
    }

    // Records two seconds of a tone through the session, at five times a microphone's pace, and
    // gives the new Library entry once its transcription has settled.
    RecordingItem record()
    {
        const AudioFormat format{24'000, 1, AudioSampleFormat::int16};
        const QByteArray pcm = sineBuffer(format, 2 * 24'000, 0.3).data;
        const qsizetype before = session->recordings().size();
        const size_t stream = hosted.stream.sessions().size();
        desktop.recorder.reset();
        session->start();
        if (!pumpUntil([&] { return desktop.recorder && desktop.recorder->starts > 0; }, 10s))
            throw std::runtime_error(QStringLiteral("the capture did not start (%1, %2 recorder, %3): %4")
                                         .arg(toString(session->snapshot().phase))
                                         .arg(desktop.recorder ? 1 : 0)
                                         .arg(session->hasRecordingAccount())
                                         .arg(session->errorMessage().value_or(session->snapshot().statusDetail.value_or(QString())))
                                         .toStdString());
        deliverPaced(pcm);
        if (!pumpUntil([&] { return session->snapshot().phase == RecordingPhase::recording; }, 10s))
            throw std::runtime_error("the capture is not recording: " + toString(session->snapshot().phase).toStdString());
        session->stop();
        EXPECT_FALSE(session->beginApplicationTermination()) << "quitting while the capture is finishing";
        const auto settled = [&] {
            return session->recordings().size() > before
                && session->recordings().front().transcriptionState != RecordingTranscriptionState::pending
                && !session->snapshot().isBusy();
        };
        if (!pumpUntil(settled, 30s))
            throw std::runtime_error("the recording did not settle: " + session->errorMessage().value_or(QString()).toStdString());
        EXPECT_EQ(hosted.stream.sessions().size(), stream + 1);
        if (hosted.stream.sessions().size() > stream) {
            EXPECT_EQ(hosted.stream.sessions()[stream].audioBytes, pcm.size()) << "the service got every byte";
        }
        return session->recordings().front();
    }

    // The session's entry of the recording `id`, in any letter case.
    std::optional<RecordingItem> shown(const QString &id) const
    {
        for (const RecordingItem &recording : session->recordings()) {
            if (HostedIdentifier::key(recording.id) == HostedIdentifier::key(id))
                return recording;
        }
        return std::nullopt;
    }

    // Every request to the service: the credential it carries must be one the broker honours at
    // that instant, and a paste receipt must be admitted in the outbox on disk before it leaves.
    void inspect(const HttpStandIn::Request &request)
    {
        const QByteArray authorization = request.headers.value("authorization");
        if (authorization.startsWith("Bearer ")) {
            const QByteArray token = authorization.mid(7);
            if (hosted.broker.access(token) != HostedBroker::Access::valid)
                refusedCredentials.append(request.method + ' ' + request.path);
        }
        if (request.method == "POST" && request.path.endsWith("/paste-history") && hostedDriver) {
            const QString id = QJsonDocument::fromJson(request.body).object().value(QStringLiteral("id")).toString();
            QFile outbox(home.filePath(QStringLiteral("Hosted Library/hosted-outbox.json")));
            const bool admitted = outbox.open(QIODevice::ReadOnly)
                && Outbox::decoded(outbox.readAll()).receiptAdmissions.contains(HostedIdentifier::key(id));
            if (!admitted)
                unadmittedReceipts.append(id);
        }
    }

    // Everything secret of the account that crossed the wire or sits in the vault: the access
    // and refresh tokens, the authorization codes and the code verifiers.
    QStringList secrets()
    {
        QStringList found;
        for (const HttpStandIn::Request &request : hosted.server().requests()) {
            const QByteArray authorization = request.headers.value("authorization");
            if (authorization.startsWith("Bearer "))
                found.append(QString::fromLatin1(authorization.mid(7)));
            if (request.path == "/token" || request.path == "/revoke") {
                const FormFields form(request.body);
                for (const char *name : {"code", "code_verifier", "refresh_token", "token"}) {
                    const QString value = form.value(QString::fromLatin1(name));
                    if (!value.isEmpty())
                        found.append(value);
                }
            }
        }
        if (const std::optional<CloudTokens> record = savedRecord())
            found << record->accessToken << record->refreshToken;
        found.removeDuplicates();
        return found;
    }

    // The engine's diagnostic logs in the temporary home, every file of them.
    QString diagnosticLog() const
    {
        QString text;
        QDirIterator files(home.path(), {QStringLiteral("Quorvantis.log*")}, QDir::Files | QDir::Hidden,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(file.readAll());
        }
        return text;
    }

    QStringList systemLog()
    {
        const QMutexLocker locked(&m_systemLogLock);
        return m_systemLog;
    }

    const QString generatedTitle = QStringLiteral("Notes on the quarterly plan");
    // Whether the service keeps a recording of a capture stream it transcribed.
    bool serviceKeepsCaptures = true;
    std::shared_ptr<ProductWorkTracker> background;
    QList<QUrl> played;
    QList<QByteArray> refusedCredentials;
    QStringList unadmittedReceipts;
    std::unique_ptr<ProductSession> session;
    std::shared_ptr<HostedRecordingDriver> hostedDriver;

private:
    ProductSystemLog::Sink m_previousSink;
    QMutex m_systemLogLock;
    QStringList m_systemLog;
};

TEST_F(HostedModeEndToEnd, TheAccountsLibraryTravelsBetweenThisComputerAndTheService)
{
    // Signing in through the browser lands the account in the Secret Service and puts the session
    // on the account's hosted driver.
    const std::optional<SessionTask<void>> signingIn = session->authenticate();
    ASSERT_TRUE(signingIn.has_value());
    awaitBrowser();
    ASSERT_TRUE(controller->receiveOpenedURL(browser.awaitCallback()));
    ASSERT_TRUE(pumpUntil([&] { return session->account().isSignedIn && hostedDriver; }, 10s))
        << session->errorMessage().value_or(QString()).toStdString();
    EXPECT_EQ(session->account().name, hosted.account.displayName);
    EXPECT_TRUE(SecretServiceTokenVault().load(CloudTokens::namespaceFor(base())).has_value());

    // A capture streamed and transcribed by the service, saved, its title generated there.
    hosted.stream.script.finalText = QStringLiteral("Plans for the next quarter.");
    const RecordingItem first = record();
    EXPECT_EQ(first.transcriptionState, RecordingTranscriptionState::complete);
    EXPECT_EQ(first.text(), hosted.stream.script.finalText);
    ASSERT_TRUE(hosted.recordings.stored(first.id.toLower()).has_value()) << "the Library keeps the capture under its id";
    EXPECT_TRUE(pumpUntil([&] { return shown(first.id) && shown(first.id)->title == generatedTitle; }, 20s))
        << "the generated title arrives by polling";

    // Its paste, undelivered for want of a target, is a receipt sent once, admitted first.
    ASSERT_TRUE(pumpUntil([&] { return !session->pasteReceipts().isEmpty(); }, 10s));
    const QString receipt = session->pasteReceipts().front().id;
    EXPECT_TRUE(pumpUntil([&] { return hosted.pasteHistory.stored(receipt) && hostedDriver->outbox().receipts.isEmpty(); }, 10s));
    EXPECT_EQ(hosted.pasteHistory.bodies(receipt).size(), 1);
    EXPECT_TRUE(unadmittedReceipts.isEmpty()) << unadmittedReceipts.join(QLatin1Char(' ')).toStdString();

    // The consented audio reaches the service; once the local file is gone, playback loads the
    // service's copy into the verified cache.
    ASSERT_TRUE(first.audioURL.has_value());
    QFile captured(first.audioURL->toLocalFile());
    ASSERT_TRUE(captured.open(QIODevice::ReadOnly));
    const QByteArray wav = captured.readAll();
    captured.close();
    ASSERT_TRUE(pumpUntil([&] { return hosted.audio.stored(first.id.toLower()) == wav; }, 20s)) << "the audio was uploaded whole";
    ASSERT_TRUE(QFile::remove(first.audioURL->toLocalFile()));
    ASSERT_TRUE(session->canRequestPlayback(*shown(first.id)));
    session->togglePlayback(*shown(first.id));
    ASSERT_TRUE(pumpUntil([&] { return !played.isEmpty(); }, 20s)) << session->errorMessage().value_or(QString()).toStdString();
    EXPECT_NE(played.front(), *first.audioURL);
    QFile cached(played.front().toLocalFile());
    ASSERT_TRUE(cached.open(QIODevice::ReadOnly));
    EXPECT_TRUE(cached.readAll() == wav) << "the cached copy is the uploaded audio";
    const QByteArray download = "/api/v1/recordings/" + first.id.toLower().toLatin1() + "/audio";
    const QList<HttpStandIn::Request> &requests = hosted.server().requests();
    EXPECT_EQ(std::count_if(requests.cbegin(), requests.cend(), [&](const HttpStandIn::Request &request) {
        return request.method == "GET" && request.path.toLower() == download;
    }), 1) << "one verified download";
    session->stopPlayback();
    ASSERT_TRUE(pumpUntil([&] { return session->isIdleForApplicationTermination(); }, 20s));

    // The controller's clock passes the access token's lifetime, and the service expires every
    // token it issued: the next requests must carry a renewed one.
    scheduler.advance(hosted.broker.knobs.tokenLifetime + 1s);
    hosted.broker.expireAccessTokens();

    // A refresh merges a recording another computer made, with its provenance.
    HostedRecordings::Recording elsewhere;
    elsewhere.id = QStringLiteral("7c1e5b2a-4d3f-4e8a-9b6c-2a1d0e9f8b7c");
    elsewhere.title = QStringLiteral("Notes from the desk");
    elsewhere.provenance = QJsonObject {{QStringLiteral("originStation"), QStringLiteral("other-desk")}};
    hosted.recordings.store(elsewhere);
    ASSERT_NO_THROW(static_cast<void>(session->requestLibraryRefresh()));
    ASSERT_TRUE(pumpUntil([&] { return session->libraryRefresh().state != LibraryRefreshStatus::State::running; }, 30s));
    EXPECT_EQ(session->libraryRefresh().state, LibraryRefreshStatus::State::completed)
        << session->errorMessage().value_or(QString()).toStdString();
    const std::optional<RecordingItem> merged = shown(elsewhere.id);
    ASSERT_TRUE(merged.has_value());
    EXPECT_EQ(merged->title, elsewhere.title);
    EXPECT_EQ(merged->text(), elsewhere.transcript);
    EXPECT_EQ(OriginStation::label(merged->originStation), QStringLiteral("other-desk"));
    EXPECT_EQ(OriginStation::label(shown(first.id)->originStation), kThisStation);

    // A rename and a deletion reach the service.
    session->rename(*shown(first.id), QStringLiteral("Renamed here"));
    EXPECT_TRUE(pumpUntil([&] {
        const std::optional<HostedRecordings::Recording> kept = hosted.recordings.stored(first.id.toLower());
        return kept && kept->title == u"Renamed here" && shown(first.id)->title == u"Renamed here";
    }, 20s)) << session->errorMessage().value_or(QString()).toStdString();
    session->deleteRecording(*merged);
    EXPECT_TRUE(pumpUntil([&] { return !hosted.recordings.stored(elsewhere.id) && !shown(elsewhere.id); }, 20s))
        << session->errorMessage().value_or(QString()).toStdString();
    ASSERT_TRUE(pumpUntil([&] { return session->isIdleForApplicationTermination(); }, 20s));

    // A capture the service finds no speech in stays failed with its audio; a retry through the
    // retry resource completes it with the service's text.
    HostedStreamScript noSpeech = hosted.stream.script;
    noSpeech.error = HostedStreamScript::Error {QStringLiteral("NO_SPEECH"), {HostedStreamMoment::After::finish}};
    hosted.stream.queueScript(noSpeech);
    serviceKeepsCaptures = false;
    const RecordingItem failed = record();
    ASSERT_EQ(failed.transcriptionState, RecordingTranscriptionState::failed);
    ASSERT_TRUE(pumpUntil([&] { return session->isIdleForApplicationTermination(); }, 20s));
    ASSERT_NO_THROW(static_cast<void>(session->requestTranscriptionRetry(failed.id, TranscriptionRetryIntent::recover)));
    EXPECT_FALSE(session->beginApplicationTermination()) << "quitting while a retry runs";
    ASSERT_TRUE(pumpUntil([&] { return session->transcriptionRetry().state != TranscriptionRetryStatus::State::running; }, 30s));
    EXPECT_EQ(session->transcriptionRetry().state, TranscriptionRetryStatus::State::completed)
        << session->errorMessage().value_or(QString()).toStdString();
    const std::optional<RecordingItem> recovered = shown(failed.id);
    ASSERT_TRUE(recovered.has_value());
    EXPECT_EQ(recovered->transcriptionState, RecordingTranscriptionState::complete);
    EXPECT_EQ(recovered->text(), hosted.retries.script.transcript);
    EXPECT_EQ(hosted.retries.admissions(failed.id.toLower()).size(), 1);

    // Quitting is allowed once everything has settled.
    ASSERT_TRUE(pumpUntil([&] { return session->isIdleForApplicationTermination(); }, 20s));
    ASSERT_TRUE(session->beginApplicationTermination());
    EXPECT_NO_THROW(waitForTask(session->prepareForApplicationTermination(), 10s));

    // No request carried a credential the service had expired or did not know, and the renewal
    // happened.
    EXPECT_TRUE(refusedCredentials.isEmpty()) << refusedCredentials.join(", ").toStdString();
    for (const HostedStream::Upgrade &upgrade : hosted.stream.upgrades())
        EXPECT_EQ(upgrade.status, 101);
    EXPECT_GE(hosted.server().find("POST", "/token").size(), 2) << "the code exchange and a renewal";

    // Neither the diagnostic log nor the system log holds a token, a code verifier or a code.
    const QString diagnostics = diagnosticLog();
    EXPECT_FALSE(diagnostics.isEmpty()) << "the engine wrote its diagnostic log";
    const QString systemLines = systemLog().join(QLatin1Char('\n'));
    const QStringList secretValues = secrets();
    EXPECT_GE(secretValues.size(), 4);
    for (const QString &secret : secretValues) {
        EXPECT_FALSE(diagnostics.contains(secret)) << "the diagnostic log holds " << secret.toStdString();
        EXPECT_FALSE(systemLines.contains(secret)) << "the system log holds " << secret.toStdString();
    }
}

} // namespace hosted_mode_end_to_end_test
