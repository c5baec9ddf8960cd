// SPDX-License-Identifier: GPL-3.0-or-later
// The real executable recording from a sound server of the test's own, which the test kills under
// it and starts again.
#include <tests/QuorvantisApp/integration/ApplicationControl.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace SoundServerEndToEndTest {

const QString kInputStopped = u"The microphone stopped sending audio, so the recording was stopped. What was "
                              "recorded is kept in the Library and is not pasted."_s;
const QString kNoSound = u"No sound is reaching the microphone. Check the input in your desktop's sound settings."_s;
const QString kNoAudioAtStart = u"The microphone sent no audio, so the recording did not start. Check the input in "
                                "your desktop's sound settings."_s;

// A PulseAudio server in a runtime folder of its own, so that the services' shared one, which the
// other tests record from, is never touched. Its microphone is a 440 Hz tone played into a sink
// without hardware, as scripts/ci-services arranges it.
class PrivateSoundServer {
public:
    PrivateSoundServer() { m_started = start(); }
    ~PrivateSoundServer() { kill(); }
    PrivateSoundServer(const PrivateSoundServer &) = delete;
    PrivateSoundServer &operator=(const PrivateSoundServer &) = delete;

    bool started() const { return m_started; }
    QString address() const { return u"unix:"_s + m_runtime.filePath(u"pulse/native"_s); }

    // Starts the server and its tone; whether it answers with the tone as its default source.
    bool start()
    {
        QProcess server;
        server.setProcessEnvironment(environment());
        // The daemon it leaves behind would hold pipes open.
        server.setStandardOutputFile(QProcess::nullDevice());
        server.setStandardErrorFile(QProcess::nullDevice());
        server.start(u"pulseaudio"_s, {u"--daemonize=yes"_s, u"--exit-idle-time=-1"_s, u"--system=false"_s, u"-n"_s,
                                       u"--load=module-native-protocol-unix auth-anonymous=1"_s,
                                       u"--load=module-null-sink sink_name=nul"_s});
        if (!server.waitForFinished(15000) || server.exitCode() != 0)
            return false;
        return control({u"load-module"_s, u"module-null-sink"_s, u"sink_name=tone"_s, u"format=float32le"_s,
                        u"rate=44100"_s, u"channels=1"_s})
            && control({u"load-module"_s, u"module-loopback"_s, u"source=tone.monitor"_s, u"sink=nul"_s,
                                        u"latency_msec=20"_s})
            && control({u"load-module"_s, u"module-sine"_s, u"sink=tone"_s, u"frequency=440"_s})
            && control({u"set-default-sink"_s, u"nul"_s}) && control({u"set-default-source"_s, u"tone.monitor"_s});
    }

    // Kills the server as a crash would, by the pid it wrote.
    void kill()
    {
        QFile pidFile(m_runtime.filePath(u"pulse/pid"_s));
        if (!pidFile.open(QIODevice::ReadOnly))
            return;
        const pid_t pid = pid_t(pidFile.readAll().trimmed().toInt());
        if (pid > 0 && ::kill(pid, SIGKILL) == 0)
            runUntilAskingEvery(50ms, [pid] { return ::kill(pid, 0) != 0; }, 10s);
        pidFile.remove();
    }

    // Runs pactl; its output (a loaded module's index, say) when it succeeds.
    std::optional<QString> control(const QStringList &arguments) const
    {
        QProcess pactl;
        pactl.setProcessEnvironment(environment());
        pactl.start(u"pactl"_s, arguments);
        if (!pactl.waitForFinished(10000) || pactl.exitStatus() != QProcess::NormalExit || pactl.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(pactl.readAllStandardOutput()).trimmed();
    }

    // The indexes of the record streams of clients (the tone's loopback is the server's own).
    QStringList recordStreams() const
    {
        QStringList streams;
        const QString listed = control({u"list"_s, u"short"_s, u"source-outputs"_s}).value_or(QString());
        for (const QString &line : listed.split(u'\n', Qt::SkipEmptyParts)) {
            if (line.section(u'\t', 3, 3) == u"protocol-native.c"_s)
                streams << line.section(u'\t', 0, 0);
        }
        return streams;
    }

private:
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"XDG_RUNTIME_DIR"_s, m_runtime.path());
        environment.insert(u"HOME"_s, m_runtime.path());
        environment.remove(u"PULSE_SERVER"_s);
        // On the session bus the services' own server holds the sound server's name: a second one
        // that finds it taken ends.
        environment.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
        return environment;
    }

    QTemporaryDir m_runtime;
    bool m_started = false;
};

// The application launched on a sound server of the test's own.
class SoundServerTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sound.started());
        QProcessEnvironment environment;
        environment.insert(u"PULSE_SERVER"_s, sound.address());
        launched.emplace(u"hello from the tone"_s, nullptr, nullptr, environment);
        ASSERT_TRUE(launched->started());
        recordings = status().value(u"recordingCount"_s).toDouble();
    }

    const QString &socket() const { return launched->socket; }
    ApplicationProcess &application() { return launched->process(); }
    QJsonObject status() const
    {
        return application_control::controlRequest(socket(), u"status"_s).value(u"result"_s).toObject();
    }
    // Starts a recording and waits until it has recorded a second.
    testing::AssertionResult recordASecond()
    {
        using namespace application_control;
        if (!controlRequest(socket(), u"recording.start"_s).value(u"ok"_s).toBool())
            return testing::AssertionFailure() << "the start was refused";
        const QJsonObject shown = resultOnceIt(socket(), u"status"_s, recordedASecond, 15s);
        if (!recordedASecond(shown))
            return testing::AssertionFailure() << QJsonDocument(shown).toJson().constData()
                                               << application().standardError().constData();
        return testing::AssertionSuccess();
    }
    // Stops the recording and waits until the Library holds `count` recordings.
    testing::AssertionResult stopAndSave(double count)
    {
        using namespace application_control;
        if (!controlRequest(socket(), u"recording.stop"_s).value(u"ok"_s).toBool())
            return testing::AssertionFailure() << "the stop was refused";
        const auto saved = [count](const QJsonObject &status) {
            return status.value(u"phase"_s) == u"ready"_s && status.value(u"recordingCount"_s).toDouble() == count;
        };
        const QJsonObject shown = resultOnceIt(socket(), u"status"_s, saved, 30s);
        if (!saved(shown))
            return testing::AssertionFailure() << QJsonDocument(shown).toJson().constData();
        return testing::AssertionSuccess();
    }

    static bool recordedASecond(const QJsonObject &status)
    {
        return status.value(u"phase"_s) == u"recording"_s && status.value(u"elapsed"_s).toDouble() >= 1.0;
    }

    PrivateSoundServer sound;
    std::optional<application_control::SignedInLocalApplication> launched;
    double recordings = 0;
};

TEST_F(SoundServerTest, ALostServerEndsTheRecordingKeepingItsAudioAndTheNextOneRecordsOnceItIsBack)
{
    using namespace application_control;
    ASSERT_TRUE(recordASecond());
    sound.kill();
    const auto stoppedAndSaved = [this](const QJsonObject &status) {
        return status.value(u"error"_s) == kInputStopped && status.value(u"phase"_s) == u"ready"_s
            && status.value(u"recordingCount"_s).toDouble() == recordings + 1;
    };
    const QJsonObject lost = resultOnceIt(socket(), u"status"_s, stoppedAndSaved, 30s);
    EXPECT_TRUE(stoppedAndSaved(lost)) << QJsonDocument(lost).toJson().constData();
    EXPECT_GE(newestRecording(socket()).value(u"duration"_s).toDouble(), 1.0);

    ASSERT_TRUE(sound.start());
    ASSERT_TRUE(recordASecond());
    EXPECT_TRUE(stopAndSave(recordings + 2));
    EXPECT_TRUE(application().terminate());
}

// The server moves the recording's stream to a source that delivers exact zeros, as it does when
// the microphone is taken away: the recorder says so while it lasts, and keeps the audio.
TEST_F(SoundServerTest, ARecordingMovedToASilentSourceSaysNoSoundReachesTheMicrophoneAndIsKept)
{
    using namespace application_control;
    ASSERT_TRUE(sound.control({u"load-module"_s, u"module-null-sink"_s, u"sink_name=silent"_s}));
    ASSERT_TRUE(recordASecond());
    const QStringList streams = sound.recordStreams();
    ASSERT_EQ(streams.size(), 1) << streams.join(u' ').toStdString();
    ASSERT_TRUE(sound.control({u"move-source-output"_s, streams.first(), u"silent.monitor"_s}));

    const auto toldSilent = [](const QJsonObject &status) {
        return status.value(u"error"_s) == kNoSound && status.value(u"phase"_s) == u"recording"_s;
    };
    const QJsonObject silent = resultOnceIt(socket(), u"status"_s, toldSilent, 15s);
    EXPECT_TRUE(toldSilent(silent)) << QJsonDocument(silent).toJson().constData();

    ASSERT_TRUE(stopAndSave(recordings + 1));
    EXPECT_GE(newestRecording(socket()).value(u"duration"_s).toDouble(), 4.0);
    EXPECT_TRUE(application().terminate());
}

// A source the server keeps suspended opens a stream that never delivers: the start fails with
// its sentence once the deadline passes, the stream is closed, nothing reaches the Library, and
// the next start records once the source runs again.
TEST_F(SoundServerTest, AStartWhoseSourceNeverDeliversFailsAndTheNextOneRecords)
{
    using namespace application_control;
    ASSERT_TRUE(sound.control({u"suspend-sink"_s, u"tone"_s, u"1"_s}));
    ASSERT_TRUE(controlRequest(socket(), u"recording.start"_s).value(u"ok"_s).toBool());
    const auto failed = [](const QJsonObject &status) {
        return status.value(u"error"_s) == kNoAudioAtStart && status.value(u"phase"_s) == u"failed"_s;
    };
    const QJsonObject shown = resultOnceIt(socket(), u"status"_s, failed, 30s);
    EXPECT_TRUE(failed(shown)) << QJsonDocument(shown).toJson().constData();
    EXPECT_EQ(shown.value(u"recordingCount"_s).toDouble(), recordings);
    EXPECT_TRUE(runUntilAskingEvery(100ms, [this] { return sound.recordStreams().isEmpty(); }, 10s))
        << "the microphone is still open";

    ASSERT_TRUE(sound.control({u"suspend-sink"_s, u"tone"_s, u"0"_s}));
    ASSERT_TRUE(recordASecond());
    EXPECT_TRUE(stopAndSave(recordings + 1));
    EXPECT_TRUE(application().terminate());
}

}
