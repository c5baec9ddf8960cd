// SPDX-License-Identifier: GPL-3.0-or-later
// A product session driven over the real control socket by an ordinary program (socat): start a
// recording, follow it through "status", stop it, then find the transcript in the Library. The
// session records through the engine driver on real components: the real engine on the sound
// server's test tone, the local provider, and the recognizer stand-in under the real sandbox.
#include <QuorvantisControlIntegration/server/LocalControlServer.h>

#include <QuorvantisFoundation/SystemScheduler.h>
#include <QuorvantisLocalIntegration/errors/LocalTranscriptionError.h>
#include <QuorvantisLocalIntegration/provider/LocalWhisperProvider.h>
#include <QuorvantisPlatform/linux/PosixSpawnSandboxLauncher.h>
#include <QuorvantisProduct/capture/PreparingProvider.h>
#include <QuorvantisProduct/driver/PublicEngineDriver.h>

#include <tests/QuorvantisProduct/session/RecordingSessionSupport.h>
#include <tests/support/ControlTestClient.h>
#include <tests/support/EventLoop.h>
#include <tests/support/SystemRecordingDriver.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/WhisperStandIn.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// One request through socat, and the response it printed.
ControlResponse request(const QString &socketPath, const QString &operation, const ControlValue::Object &parameters = {})
{
    static int requests = 0;
    const ControlRequest sent { .version = 1, .id = QString("e2e-%1").arg(++requests), .operation = operation, .parameters = parameters };
    QProcess socat;
    socat.start("socat", { "-", "UNIX-CONNECT:" + socketPath });
    if (!socat.waitForStarted(5000)) {
        ADD_FAILURE() << "socat is missing: scripts/install-deps installs it";
        return {};
    }
    socat.write(QJsonDocument(sent.toJson()).toJson(QJsonDocument::Compact) + "\n");
    socat.closeWriteChannel();
    if (!runUntil([&socat] { return socat.state() == QProcess::NotRunning; }, 10s)) {
        socat.kill();
        ADD_FAILURE() << "socat did not finish";
        return {};
    }
    const QByteArray output = socat.readAllStandardOutput();
    EXPECT_EQ(output.count('\n'), 1) << output.constData();
    const ControlResponse response = ControlResponse::parse(output.trimmed());
    EXPECT_EQ(response.id, sent.id);
    return response;
}

// One request over a connection of its own, awaited without holding the server's loop.
QCoro::Task<ControlResponse> ask(QString socketPath, QString operation)
{
    const ControlRequest sent { .version = 1, .id = QStringLiteral("burst"), .operation = operation, .parameters = {} };
    const SharedTask<QByteArray> exchanged(controlTestClient::exchange(
        socketPath, { QJsonDocument(sent.toJson()).toJson(QJsonDocument::Compact) + "\n" }));
    const QByteArray answer = co_await exchanged;
    co_return ControlResponse::parse(answer.trimmed());
}

// A client that sends `pairs` starts, each followed by a cancel, each as soon as the last answer
// came; it counts the starts accepted. A client `alone` finds the recorder at rest after every
// cancel it was answered; beside others, another client's start may already follow.
QCoro::Task<int> startAndCancel(QString socketPath, int pairs, bool alone)
{
    int accepted = 0;
    for (int pair = 0; pair < pairs; ++pair) {
        QCoro::Task<ControlResponse> starting = ask(socketPath, QStringLiteral("recording.start"));
        const ControlResponse started = co_await std::move(starting);
        accepted += started.ok ? 1 : 0;
        QCoro::Task<ControlResponse> cancelling = ask(socketPath, QStringLiteral("recording.cancel"));
        const ControlResponse cancelled = co_await std::move(cancelling);
        if (!cancelled.ok) {
            EXPECT_EQ(cancelled.error->code(), QStringLiteral("not_recording"));
        } else if (alone) {
            EXPECT_EQ(cancelled.result->object()->value("phase"), ControlValue("ready"));
        }
    }
    co_return accepted;
}

// Whether this process holds a record stream of the sound server: the microphone is open.
bool recordsFromTheMicrophone()
{
    QProcess pactl;
    pactl.start("pactl", { "list", "source-outputs" });
    if (!pactl.waitForFinished(10'000)) {
        ADD_FAILURE() << "pactl did not answer";
        return true;
    }
    const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid());
    return pactl.readAllStandardOutput().contains("application.process.id = \"" + pid + "\"");
}

ControlValue::Object resultOf(const ControlResponse &response)
{
    EXPECT_TRUE(response.ok) << (response.error ? qPrintable(response.error->message()) : "");
    return response.result && response.result->object() ? *response.result->object() : ControlValue::Object {};
}

// Asks `operation` over the socket until `holds` accepts its result or `timeout` passes.
bool pollUntil(const QString &socketPath, const QString &operation,
    const std::function<bool(const ControlValue::Object &)> &holds, std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    while (!deadline.hasExpired()) {
        if (holds(resultOf(request(socketPath, operation))))
            return true;
        runUntil([] { return false; }, 100ms);
    }
    return false;
}

// A session in local mode, signed in with an offline profile, whose driver records the test tone
// and transcribes it with the stand-in, served on a control socket. Its provider checks the
// recognizer and the model beside the capture, as the application's does.
struct ServedRecorder {
    explicit ServedRecorder(const SystemDesktopServices &desktop)
    {
        stand_in::writeModel(home.filePath("model.bin"), { .text = QStringLiteral("hello from the tone") });
        auto driver = makeSystemRecordingDriver(home.filePath("Library"), desktop, scheduler,
            [this](const ProductPreferences &preferences) -> std::shared_ptr<RecordingTranscriptionProvider> {
                return LocalWhisperProvider::preparing(preferences,
                    { .launcher = std::make_shared<PosixSpawnSandboxLauncher>(stand_in::launcher()),
                        .scheduler = scheduler,
                        .runtime = {},
                        .stateDirectory = home.filePath("state"),
                        .timing = {} });
            });
        session = std::make_unique<ProductSession>(ProductSession::Configuration {
            .driver = driver, .store = preferences.store(), .isPreview = false, .scheduler = &scheduler });
        session->setAccount(signedInAccount(true));
        server = std::make_unique<LocalControlServer>(*session, home.filePath("state"), scheduler);
        server->start();
    }
    ~ServedRecorder()
    {
        server->stop();
        runUntil([this] { return server->clientCount() == 0; });
    }

    TemporaryHome home;
    TemporaryPreferences preferences { [this](ProductPreferences &document) {
        document.localExecutablePath = stand_in::executable();
        document.localModelPath = home.filePath("model.bin");
    } };
    QObject context;
    SystemScheduler scheduler { &context };
    std::unique_ptr<ProductSession> session;
    std::unique_ptr<LocalControlServer> server;
};

}

TEST(ControlEndToEndTest, ARecordingMadeOverTheSocketIsTranscribedIntoTheLibrary)
{
    const SystemDesktopServices desktop;
    ASSERT_TRUE(desktop.isComplete()) << "needs the display, buses and sound server of scripts/ci-services";
    ServedRecorder recorder(desktop);
    const QString socket = recorder.server->socketPath();

    EXPECT_EQ(resultOf(request(socket, "recording.start")).value("accepted"), ControlValue(true));
    // The test tone arrives in blocks of about two seconds.
    ASSERT_TRUE(pollUntil(socket, "status", [](const ControlValue::Object &status) {
        const ControlValue elapsed = status.value("elapsed");
        return status.value("phase") == ControlValue("recording") && elapsed.number() && *elapsed.number() >= 1.0;
    }, 15s));
    EXPECT_EQ(resultOf(request(socket, "recording.stop")).value("accepted"), ControlValue(true));
    ASSERT_TRUE(pollUntil(socket, "status",
        [](const ControlValue::Object &status) { return status.value("phase") == ControlValue("ready"); }, 30s));

    ControlValue::Object first;
    ASSERT_TRUE(pollUntil(socket, "recordings.list", [&first](const ControlValue::Object &page) {
        const ControlValue items = page.value("items");
        if (!items.array() || items.array()->isEmpty())
            return false;
        first = *items.array()->first().object();
        return first.value("transcriptionState") == ControlValue("complete");
    }, 30s));
    EXPECT_EQ(first.value("title"), ControlValue("hello from the tone"));

    const ControlValue::Object recording = resultOf(request(socket, "recordings.get", { { "id", first.value("id") } }));
    const ControlValue segments = recording.value("segments");
    ASSERT_TRUE(segments.array() && !segments.array()->isEmpty());
    EXPECT_EQ(segments.array()->first().object()->value("text"), ControlValue("hello from the tone"));

    EXPECT_EQ(resultOf(request(socket, "preferences.get")).size(), 22);
}

// Clients that send start and cancel back to back, then nobody: once the last answer is out, the
// recorder rests and nothing of any start is left to open the microphone. The quiet that follows
// is five seconds: nothing in the start's path waits or retries past its answer, and a start that
// survived would show within a tenth of a second, the test tone's first block within two.
TEST(ControlEndToEndTest, BurstsOfStartsAndCancelsLeaveTheMicrophoneClosed)
{
    const SystemDesktopServices desktop;
    ASSERT_TRUE(desktop.isComplete()) << "needs the display, buses and sound server of scripts/ci-services";
    ServedRecorder recorder(desktop);
    const QString socket = recorder.server->socketPath();

    for (const int clients : { 1, 4 }) {
        SCOPED_TRACE(std::to_string(clients) + " clients");
        QList<SharedTask<int>> running;
        for (int client = 0; client < clients; ++client)
            running.append(SharedTask<int>(startAndCancel(socket, 20, clients == 1)));
        int accepted = 0;
        for (const SharedTask<int> &client : running)
            accepted += waitFor(client.future(), 120s);
        EXPECT_GT(accepted, 0);

        EXPECT_EQ(recorder.session->snapshot().phase, RecordingPhase::ready);
        int phaseChanges = 0;
        const QMetaObject::Connection watching = QObject::connect(recorder.session.get(),
            &ProductSession::snapshotChanged, [&phaseChanges, &recorder](const SessionSnapshot &snapshot) {
                phaseChanges += snapshot.phase != recorder.session->snapshot().phase ? 1 : 0;
            });
        runUntil([] { return false; }, 5s);
        QObject::disconnect(watching);

        EXPECT_EQ(phaseChanges, 0);
        EXPECT_EQ(recorder.session->snapshot().phase, RecordingPhase::ready);
        EXPECT_FALSE(recordsFromTheMicrophone());
        EXPECT_TRUE(recorder.session->recordings().isEmpty());
    }
}

// A start the session refuses, for a recognizer or a model it cannot use, is answered as refused
// with the sentence the window shows; the status then tells that one story.
TEST(ControlEndToEndTest, AStartWithAnUnusableRecognizerOrModelIsRefusedWithItsSentence)
{
    const SystemDesktopServices desktop;
    ASSERT_TRUE(desktop.isComplete()) << "needs the display, buses and sound server of scripts/ci-services";
    ServedRecorder recorder(desktop);
    const QString socket = recorder.server->socketPath();
    const QString folder = recorder.home.filePath("unusable");
    ASSERT_TRUE(QDir().mkpath(folder + "/model-folder"));
    QFile random(folder + "/random.bin");
    ASSERT_TRUE(random.open(QIODevice::WriteOnly));
    for (int block = 0; block < 64; ++block)
        random.write(QByteArray::number(qint64(block) * 7919).repeated(64));
    random.close();
    QFile(folder + "/empty.bin").open(QIODevice::WriteOnly);
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + "/fifo.bin").constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(folder + "/gone", folder + "/dangling-whisper-cli"));

    const QString noRecognizer = LocalTranscriptionError(LocalTranscriptionError::Case::executable).description();
    const QString noModel = LocalTranscriptionError(LocalTranscriptionError::Case::model).description();
    const struct {
        const char *name;
        std::function<void(ProductPreferences &)> change;
        QString sentence;
    } cases[] = {
        { "no recognizer", [](ProductPreferences &p) { p.localExecutablePath.clear(); }, noRecognizer },
        { "a missing recognizer", [&](ProductPreferences &p) { p.localExecutablePath = folder + "/whisper-cli"; },
            noRecognizer },
        { "a dangling recognizer",
            [&](ProductPreferences &p) { p.localExecutablePath = folder + "/dangling-whisper-cli"; }, noRecognizer },
        { "random bytes for a model", [&](ProductPreferences &p) { p.localModelPath = folder + "/random.bin"; },
            noModel },
        { "an empty model", [&](ProductPreferences &p) { p.localModelPath = folder + "/empty.bin"; }, noModel },
        { "a pipe for a model", [&](ProductPreferences &p) { p.localModelPath = folder + "/fifo.bin"; }, noModel },
        { "a folder for a model", [&](ProductPreferences &p) { p.localModelPath = folder + "/model-folder"; },
            noModel },
    };
    const ProductPreferences usable = recorder.session->preferences();
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        ProductPreferences preferences = usable;
        row.change(preferences);
        recorder.session->setPreferences(preferences);

        const ControlResponse refused = request(socket, "recording.start");
        EXPECT_EQ(refused.error, ControlFailure(ControlCode::unavailable, row.sentence));
        const ControlValue::Object status = resultOf(request(socket, "status"));
        EXPECT_EQ(status.value("phase"), ControlValue("ready"));
        EXPECT_EQ(status.value("error"), ControlValue(row.sentence));
        EXPECT_EQ(status.value("detail"), ControlValue());
    }
}
