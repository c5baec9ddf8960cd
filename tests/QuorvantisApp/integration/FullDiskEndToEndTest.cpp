// SPDX-License-Identifier: GPL-3.0-or-later
// The real executable with its Library folder on a small file system that fills up: a start on the
// full disk is refused and says why, over the control socket, and leaves nothing behind that the
// window alone could clear; a disk that fills while recording is told as such, and once the audio is
// saved again the recorder is ready; a disk that fills as the recording stops keeps the capture for
// Retry saving or Discard capture, and no other recording starts meanwhile.
#include "AccessibleApplication.h"

#include <tests/QuorvantisApp/integration/ApplicationControl.h>
#include <tests/support/AccessibilitySwitch.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/mount.h>
#include <unistd.h>
#include <utility>

// Xlib's macros last, after every header they would break.
#include "KeyboardUser.h"

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace FullDiskEndToEndTest {

// A small tmpfs mounted on `folder` until unmount(). Mounting needs the superuser.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const QString &folder)
        : m_folder(folder)
        , m_filler(QDir(folder).filePath(u"filler"_s))
    {
        m_mounted = QDir().mkpath(folder)
            && ::mount(
                   "tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m,mode=0700")
                == 0;
        if (!m_mounted)
            ADD_FAILURE() << "could not mount a tmpfs on " << folder.toStdString() << ": " << std::strerror(errno);
    }
    ~SmallFileSystem() { unmount(); }
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    // Fills the file system to its last byte with one file; whether it is full.
    bool fill()
    {
        const int file = ::open(QFile::encodeName(m_filler).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        const QByteArray block(4096, 'x');
        while (file >= 0 && ::write(file, block.constData(), size_t(block.size())) > 0) { }
        const bool full = errno == ENOSPC;
        if (file >= 0)
            ::close(file);
        return m_mounted && full;
    }
    void freeSpace() { EXPECT_EQ(::unlink(QFile::encodeName(m_filler).constData()), 0); }
    // Detached even while the application still holds files open there.
    void unmount()
    {
        if (std::exchange(m_mounted, false))
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }

private:
    const QString m_folder;
    const QString m_filler;
    bool m_mounted = false;
    bool m_full = false;
};

// The application's audio folder on a small file system, and the file system.
struct AudioOnASmallDisk {
    std::unique_ptr<SmallFileSystem> audio;
    application_control::SignedInLocalApplication launched {u"hello from the tone"_s, {}, [this](const QString &state) {
        audio = std::make_unique<SmallFileSystem>(QDir(state).filePath(u"Local Library/core-home/.tavro/quorvantis/audio"_s));
    }};
};

// Records a second, fills `audio` and stops: the stop's save fails and says why.
testing::AssertionResult recordUntilTheStopFinds(SmallFileSystem &audio, application_control::SignedInLocalApplication &launched)
{
    using namespace application_control;
    const QString &socket = launched.socket;
    const auto recordedASecond = [](const QJsonObject &status) {
        return status.value(u"phase"_s) == u"recording"_s && status.value(u"elapsed"_s).toDouble() >= 1.0;
    };
    const auto failed = [](const QJsonObject &status) { return status.value(u"phase"_s) == u"failed"_s; };
    if (!controlRequest(socket, u"recording.start"_s).value(u"ok"_s).toBool())
        return testing::AssertionFailure() << "the start was refused";
    if (!recordedASecond(resultOnceIt(socket, u"status"_s, recordedASecond, 15s)))
        return testing::AssertionFailure() << "no second recorded: " << launched.process().standardError().constData();
    if (!audio.fill())
        return testing::AssertionFailure() << "the disk did not fill";
    if (!controlRequest(socket, u"recording.stop"_s).value(u"ok"_s).toBool())
        return testing::AssertionFailure() << "the stop was refused";
    const QJsonObject interrupted = resultOnceIt(socket, u"status"_s, failed, 30s);
    if (!failed(interrupted) || !interrupted.value(u"detail"_s).toString().contains(u"No space left on device"_s))
        return testing::AssertionFailure() << QJsonDocument(interrupted).toJson().constData();
    return testing::AssertionSuccess();
}

TEST(FullDisk, AStartOnAFullLibraryFailsAtOnceAndOnceSpaceIsFreeTheNextOneRecords)
{
    using namespace application_control;
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system for the Library needs the superuser";
    std::unique_ptr<SmallFileSystem> library;
    SignedInLocalApplication launched(u"hello from the tone"_s, {}, [&library](const QString &state) {
        library = std::make_unique<SmallFileSystem>(QDir(state).filePath(u"Local Library"_s));
    });
    ASSERT_TRUE(library->fill());
    ASSERT_TRUE(launched.started());
    ApplicationProcess &application = launched.process();
    const QString &socket = launched.socket;

    const QJsonObject start = controlRequest(socket, u"recording.start"_s);
    EXPECT_EQ(start.value(u"error"_s).toObject().value(u"code"_s), u"unavailable"_s)
        << QJsonDocument(start).toJson().constData();
    EXPECT_TRUE(
        start.value(u"error"_s).toObject().value(u"message"_s).toString().contains(u"No space left on device"_s))
        << QJsonDocument(start).toJson().constData();
    const QJsonObject refused = controlRequest(socket, u"status"_s).value(u"result"_s).toObject();
    EXPECT_EQ(refused.value(u"error"_s), start.value(u"error"_s).toObject().value(u"message"_s));
    EXPECT_EQ(refused.value(u"phase"_s).toString(), u"ready"_s);
    EXPECT_EQ(controlRequest(socket, u"recording.cancel"_s).value(u"error"_s).toObject().value(u"code"_s),
        u"not_recording"_s);

    library->freeSpace();
    EXPECT_TRUE(controlRequest(socket, u"recording.start"_s).value(u"ok"_s).toBool());
    ASSERT_EQ(phaseOnceItIs(socket, u"recording"_s, 10s), u"recording"_s) << application.standardError().constData();
    EXPECT_TRUE(controlRequest(socket, u"recording.stop"_s).value(u"ok"_s).toBool());
    EXPECT_EQ(phaseOnceItIs(socket, u"ready"_s, 30s), u"ready"_s) << application.standardError().constData();
    const QJsonObject transcribed = newestRecordingOnceFinal(socket, 30s);
    EXPECT_EQ(transcribed.value(u"transcriptionState"_s).toString(), u"complete"_s)
        << QJsonDocument(transcribed).toJson().constData();
    EXPECT_EQ(controlRequest(socket, u"status"_s).value(u"result"_s).toObject().value(u"error"_s), QJsonValue());

    EXPECT_TRUE(application.terminate());
    library->unmount();
}

TEST(FullDisk, ADiskThatFillsWhileRecordingIsToldAndRetrySavingReadiesTheRecorder)
{
    using namespace application_control;
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system for the Library needs the superuser";
    if (AccessibilitySwitch::isOn() == false)
        AccessibilitySwitch::set(true);
    std::unique_ptr<SmallFileSystem> library;
    SignedInLocalApplication launched(u"hello from the tone"_s, {}, [&library](const QString &state) {
        library = std::make_unique<SmallFileSystem>(QDir(state).filePath(u"Local Library"_s));
    });
    ASSERT_TRUE(launched.started());
    ApplicationProcess &application = launched.process();
    const QString &socket = launched.socket;

    EXPECT_TRUE(controlRequest(socket, u"recording.start"_s).value(u"ok"_s).toBool());
    // The test tone arrives in blocks of about two seconds: by then the journal has committed audio.
    const auto recordedASecond = [](const QJsonObject &status) {
        return status.value(u"phase"_s) == u"recording"_s && status.value(u"elapsed"_s).toDouble() >= 1.0;
    };
    ASSERT_TRUE(recordedASecond(resultOnceIt(socket, u"status"_s, recordedASecond, 15s)))
        << application.standardError().constData();
    ASSERT_TRUE(library->fill());

    const auto failed = [](const QJsonObject &status) { return status.value(u"phase"_s) == u"failed"_s; };
    const QJsonObject interrupted = resultOnceIt(socket, u"status"_s, failed, 30s);
    ASSERT_TRUE(failed(interrupted)) << QJsonDocument(interrupted).toJson().constData();
    EXPECT_TRUE(interrupted.value(u"detail"_s).toString().contains(u"No space left on device"_s))
        << QJsonDocument(interrupted).toJson().constData();
    const double recordings = interrupted.value(u"recordingCount"_s).toDouble();

    library->freeSpace();
    AccessibleApplication accessible(application.pid());
    ASSERT_TRUE(accessible.press(u"Retry saving"_s));
    // The recording is listed as soon as its audio is back in the Library, a moment before that
    // audio is confirmed on disk and its journal retired; only then is the retry done.
    const auto savedAndReady = [recordings](const QJsonObject &status) {
        return status.value(u"recordingCount"_s).toDouble() == recordings + 1
            && status.value(u"phase"_s) == u"ready"_s;
    };
    const QJsonObject after = resultOnceIt(socket, u"status"_s, savedAndReady, 15s);
    ASSERT_TRUE(savedAndReady(after)) << QJsonDocument(after).toJson().constData();
    EXPECT_EQ(after.value(u"detail"_s), QJsonValue());
    EXPECT_EQ(after.value(u"error"_s), QJsonValue());

    EXPECT_TRUE(application.terminate());
    library->unmount();
}

// Only the recording's audio folder is on the small file system: the capture's journal keeps
// everything, and the audio written at the stop is what finds the disk full.
TEST(FullDisk, ADiskThatFillsAsTheRecordingStopsKeepsTheCaptureUntilItIsSavedOrDiscarded)
{
    using namespace application_control;
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system for the audio needs the superuser";
    if (AccessibilitySwitch::isOn() == false)
        AccessibilitySwitch::set(true);
    AudioOnASmallDisk arranged;
    std::unique_ptr<SmallFileSystem> &audio = arranged.audio;
    SignedInLocalApplication &launched = arranged.launched;
    ASSERT_TRUE(launched.started());
    ApplicationProcess &application = launched.process();
    const QString &socket = launched.socket;
    AccessibleApplication accessible(application.pid());
    const auto recordUntilTheStopFindsTheDiskFull = [&] { return recordUntilTheStopFinds(*audio, launched); };
    const auto startRefused = [&] {
        const QJsonObject start = controlRequest(socket, u"recording.start"_s);
        EXPECT_TRUE(start.value(u"error"_s).toObject().value(u"message"_s).toString().contains(u"Retry saving"_s))
            << QJsonDocument(start).toJson().constData();
    };

    ASSERT_TRUE(recordUntilTheStopFindsTheDiskFull());
    const double recordings = controlRequest(socket, u"status"_s).value(u"result"_s).toObject()
                                  .value(u"recordingCount"_s).toDouble();
    EXPECT_TRUE(accessible.showing(u"Retry saving"_s)) << accessible.shown().outline();
    startRefused();
    // The page's button asks first; the question takes the keyboard, on its safe answer.
    KeyboardUser keyboard(qint32(application.pid()));
    ASSERT_TRUE(keyboard.isReady());
    keyboard.forgetHeard();
    ASSERT_TRUE(accessible.press(u"Discard capture"_s));
    ASSERT_FALSE(keyboard.heard().isEmpty()) << "the question did not take the focus";
    const auto onDiscard = [&keyboard] {
        for (int presses = 0; presses < 3; ++presses) {
            const QList<AccessibleNode> heard = keyboard.pressAndHear(XK_Tab);
            if (!heard.isEmpty() && heard.back().name == u"Discard capture"_s)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(onDiscard());
    keyboard.press(XK_space);
    // Refused until the discard is done; nothing else changes meanwhile.
    EXPECT_TRUE(runUntilAskingEvery(
        100ms, [&] { return controlRequest(socket, u"recording.start"_s).value(u"ok"_s).toBool(); }, 15s));
    EXPECT_EQ(phaseOnceItIs(socket, u"recording"_s, 15s), u"recording"_s);
    EXPECT_TRUE(controlRequest(socket, u"recording.cancel"_s).value(u"ok"_s).toBool());
    EXPECT_EQ(phaseOnceItIs(socket, u"ready"_s, 15s), u"ready"_s);
    audio->freeSpace();

    ASSERT_TRUE(recordUntilTheStopFindsTheDiskFull());
    startRefused();
    audio->freeSpace();
    ASSERT_TRUE(accessible.press(u"Retry saving"_s));
    const auto savedAndReady = [recordings](const QJsonObject &status) {
        return status.value(u"recordingCount"_s).toDouble() == recordings + 1 && status.value(u"phase"_s) == u"ready"_s;
    };
    const QJsonObject after = resultOnceIt(socket, u"status"_s, savedAndReady, 15s);
    ASSERT_TRUE(savedAndReady(after)) << QJsonDocument(after).toJson().constData();
    EXPECT_EQ(after.value(u"error"_s), QJsonValue());
    EXPECT_TRUE(controlRequest(socket, u"recording.start"_s).value(u"ok"_s).toBool());
    EXPECT_EQ(phaseOnceItIs(socket, u"recording"_s, 15s), u"recording"_s);
    EXPECT_TRUE(controlRequest(socket, u"recording.cancel"_s).value(u"ok"_s).toBool());

    EXPECT_EQ(phaseOnceItIs(socket, u"ready"_s, 15s), u"ready"_s);
    EXPECT_TRUE(application.terminate());
    audio->unmount();
}

// A capture that waits for Retry saving or Discard capture has its audio in its journal: SIGTERM
// quits at once, and the next launch has the recording in its Library.
TEST(FullDisk, SigtermWhileACaptureWaitsForRetrySavingQuitsAndTheNextLaunchKeepsIt)
{
    using namespace application_control;
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system for the audio needs the superuser";
    AudioOnASmallDisk arranged;
    SignedInLocalApplication &launched = arranged.launched;
    ASSERT_TRUE(launched.started());
    ApplicationProcess &application = launched.process();
    const double recordings
        = controlRequest(launched.socket, u"status"_s).value(u"result"_s).toObject().value(u"recordingCount"_s).toDouble();
    ASSERT_TRUE(recordUntilTheStopFinds(*arranged.audio, launched));

    ASSERT_EQ(::kill(pid_t(application.pid()), SIGTERM), 0);
    EXPECT_EQ(application.waitForExit(5s), 0) << application.standardError().constData();

    arranged.audio->freeSpace();
    ApplicationProcess next(QStringLiteral(QUORVANTIS_APP), {}, application.folders());
    ASSERT_TRUE(next.waitForWindow(u"Quorvantis"_s).has_value()) << next.standardError().constData();
    const auto kept = [recordings](const QJsonObject &status) {
        return status.value(u"recordingCount"_s).toDouble() == recordings + 1 && status.value(u"phase"_s) == u"ready"_s;
    };
    const QJsonObject status = resultOnceIt(launched.socket, u"status"_s, kept, 15s);
    EXPECT_TRUE(kept(status)) << QJsonDocument(status).toJson().constData() << next.standardError().constData();
    EXPECT_GT(newestRecording(launched.socket).value(u"duration"_s).toDouble(), 0.5)
        << QJsonDocument(newestRecording(launched.socket)).toJson().constData();
    EXPECT_TRUE(next.terminate());
    arranged.audio->unmount();
}

}
