// SPDX-License-Identifier: GPL-3.0-or-later
// A product session driven over the real control socket by an ordinary program (socat): start a
// recording, follow it through "status", stop it, then find the transcript in the Library. The
// session records through the engine driver on real components: the real engine on the sound
// server's test tone, the local provider, and the recognizer stand-in under the real sandbox.
#include <QuorvantisControlIntegration/server/LocalControlServer.h>

#include <QuorvantisFoundation/SystemScheduler.h>
#include <QuorvantisLocalIntegration/provider/LocalWhisperProvider.h>
#include <QuorvantisPlatform/linux/PosixSpawnSandboxLauncher.h>
#include <QuorvantisProduct/driver/PublicEngineDriver.h>

#include <tests/QuorvantisProduct/session/RecordingSessionSupport.h>
#include <tests/support/EventLoop.h>
#include <tests/support/SystemRecordingDriver.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/WhisperStandIn.h>

#include <QProcess>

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
// and transcribes it with the stand-in, served on a control socket.
struct ServedRecorder {
    explicit ServedRecorder(const SystemDesktopServices &desktop)
    {
        stand_in::writeModel(home.filePath("model.bin"), { .text = QStringLiteral("hello from the tone") });
        auto driver = makeSystemRecordingDriver(home.filePath("Library"), desktop, scheduler,
            [this](const ProductPreferences &preferences) -> std::shared_ptr<RecordingTranscriptionProvider> {
                return std::make_shared<LocalWhisperProvider>(LocalWhisperProvider::from(preferences,
                    { .launcher = std::make_shared<PosixSpawnSandboxLauncher>(stand_in::launcher()),
                        .scheduler = scheduler,
                        .runtime = {},
                        .stateDirectory = home.filePath("state"),
                        .timing = {} }));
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
