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

    QTemporaryDir m_runtime;
    bool m_started = false;
};

TEST(SoundServer, ALostServerEndsTheRecordingKeepingItsAudioAndTheNextOneRecordsOnceItIsBack)
{
    using namespace application_control;
    PrivateSoundServer sound;
    ASSERT_TRUE(sound.started());
    QProcessEnvironment environment;
    environment.insert(u"PULSE_SERVER"_s, sound.address());
    SignedInLocalApplication launched(u"hello from the tone"_s, {}, {}, environment);
    ASSERT_TRUE(launched.started());
    ApplicationProcess &application = launched.process();
    const QString &socket = launched.socket;
    const auto recordedASecond = [](const QJsonObject &status) {
        return status.value(u"phase"_s) == u"recording"_s && status.value(u"elapsed"_s).toDouble() >= 1.0;
    };
    const double recordings
        = controlRequest(socket, u"status"_s).value(u"result"_s).toObject().value(u"recordingCount"_s).toDouble();

    EXPECT_TRUE(controlRequest(socket, u"recording.start"_s).value(u"ok"_s).toBool());
    ASSERT_TRUE(recordedASecond(resultOnceIt(socket, u"status"_s, recordedASecond, 15s)))
        << application.standardError().constData();
    sound.kill();
    const auto stoppedAndSaved = [recordings](const QJsonObject &status) {
        return status.value(u"error"_s) == kInputStopped && status.value(u"phase"_s) == u"ready"_s
            && status.value(u"recordingCount"_s).toDouble() == recordings + 1;
    };
    const QJsonObject lost = resultOnceIt(socket, u"status"_s, stoppedAndSaved, 30s);
    EXPECT_TRUE(stoppedAndSaved(lost)) << QJsonDocument(lost).toJson().constData();
    EXPECT_GE(newestRecording(socket).value(u"duration"_s).toDouble(), 1.0);

    ASSERT_TRUE(sound.start());
    EXPECT_TRUE(controlRequest(socket, u"recording.start"_s).value(u"ok"_s).toBool());
    ASSERT_TRUE(recordedASecond(resultOnceIt(socket, u"status"_s, recordedASecond, 15s)))
        << application.standardError().constData();
    EXPECT_TRUE(controlRequest(socket, u"recording.stop"_s).value(u"ok"_s).toBool());
    const auto savedAgain = [recordings](const QJsonObject &status) {
        return status.value(u"phase"_s) == u"ready"_s && status.value(u"recordingCount"_s).toDouble() == recordings + 2;
    };
    EXPECT_TRUE(savedAgain(resultOnceIt(socket, u"status"_s, savedAgain, 30s)));
    EXPECT_TRUE(application.terminate());
}

}
