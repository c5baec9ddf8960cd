// SPDX-License-Identifier: GPL-3.0-or-later
// One instance of the real executable per state folder, whatever the timing: launches close
// together, a launch beside a stopped instance, and one after an instance that was killed (which
// also removes the run folders the killed one left).
#include <tests/support/ApplicationProcess.h>
#include <tests/support/EventLoop.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace SingleInstanceEndToEndTest {

// A sign-in answer as the desktop hands it to the application; acknowledged once the running
// instance has taken it.
const QString kUrl = u"com.quorvantis.app://oauth/callback?code=abc&state=xyz"_s;

bool writeAudio(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("RIFF") == 4;
}

// Waits `delay` with the event loop running.
void letTimePass(std::chrono::milliseconds delay)
{
    runUntil([] { return false; }, delay);
}

TEST(SingleInstanceEndToEnd, LaunchesCloseTogetherLeaveOneInstanceThatTookTheOthersUrl)
{
    for (const std::chrono::milliseconds delay : { 0ms, 100ms, 300ms }) {
        SCOPED_TRACE(delay.count());
        ApplicationProcess first(QStringLiteral(QUORVANTIS_APP), {});
        letTimePass(delay);
        ApplicationProcess second(QStringLiteral(QUORVANTIS_APP), { kUrl }, first.folders());
        // Whichever took the state folder first runs; the other handed its URL, or its wish to see
        // the window, over and ended.
        ApplicationProcess *running = nullptr;
        ASSERT_TRUE(runUntil([&] {
            if (!second.waitForExit(0ms).has_value() && first.waitForExit(0ms).has_value())
                running = &second;
            else if (second.waitForExit(0ms).has_value() && !first.waitForExit(0ms).has_value())
                running = &first;
            return running != nullptr;
        }, 30s)) << first.standardError().constData() << second.standardError().constData();
        ApplicationProcess &ended = running == &first ? second : first;
        EXPECT_EQ(ended.waitForExit(), 0) << ended.standardError().constData();
        ASSERT_TRUE(running->waitForWindow(u"Quorvantis"_s).has_value()) << running->standardError().constData();
        letTimePass(500ms);
        EXPECT_EQ(running->waitForExit(0ms), std::nullopt) << "it keeps running";
        EXPECT_TRUE(running->terminate()) << running->standardError().constData();
    }
}

TEST(SingleInstanceEndToEnd, ALaunchBesideAStoppedInstanceWaitsForItAndHandsItsUrlOver)
{
    ApplicationProcess first(QStringLiteral(QUORVANTIS_APP), {});
    ASSERT_TRUE(first.waitForWindow(u"Quorvantis"_s).has_value()) << first.standardError().constData();
    ASSERT_EQ(::kill(pid_t(first.pid()), SIGSTOP), 0);
    ApplicationProcess second(QStringLiteral(QUORVANTIS_APP), { kUrl }, first.folders());
    EXPECT_EQ(second.waitForExit(3s), std::nullopt) << "it waits for the stopped instance: " << second.standardError().constData();

    ASSERT_EQ(::kill(pid_t(first.pid()), SIGCONT), 0);
    EXPECT_EQ(second.waitForExit(10s), 0) << second.standardError().constData();
    EXPECT_EQ(first.waitForExit(0ms), std::nullopt);
    EXPECT_TRUE(first.terminate()) << first.standardError().constData();
}

TEST(SingleInstanceEndToEnd, ALaunchBesideAnInstanceStoppedForLongSaysItRunsAndEnds)
{
    ApplicationProcess first(QStringLiteral(QUORVANTIS_APP), {});
    ASSERT_TRUE(first.waitForWindow(u"Quorvantis"_s).has_value()) << first.standardError().constData();
    ASSERT_EQ(::kill(pid_t(first.pid()), SIGSTOP), 0);
    ApplicationProcess second(QStringLiteral(QUORVANTIS_APP), { kUrl }, first.folders());
    EXPECT_EQ(second.waitForExit(30s), 1);
    EXPECT_EQ(second.standardError(), "Quorvantis is already running.\n");

    ASSERT_EQ(::kill(pid_t(first.pid()), SIGCONT), 0);
    EXPECT_TRUE(first.waitForWindow(u"Quorvantis"_s).has_value());
    letTimePass(500ms);
    EXPECT_EQ(first.waitForExit(0ms), std::nullopt) << "it runs on: " << first.standardError().constData();
    EXPECT_TRUE(first.terminate()) << first.standardError().constData();
}

TEST(SingleInstanceEndToEnd, AnInstanceThatWasKilledLeavesTheStateFolderToTheNextLaunch)
{
    ApplicationProcess killed(QStringLiteral(QUORVANTIS_APP), {});
    ASSERT_TRUE(killed.waitForWindow(u"Quorvantis"_s).has_value()) << killed.standardError().constData();
    ASSERT_EQ(::kill(pid_t(killed.pid()), SIGKILL), 0);
    ASSERT_TRUE(killed.waitForExit().has_value());
    // What a recognizer run of the killed instance left: its audio, and a copy in a folder its
    // recognizer made unlistable.
    const QString leftover = killed.stateFile(u"local-runtime/1b7e4c52-6a0f-4d3e-8c21-5f9a0b6d7e13"_s);
    ASSERT_TRUE(QDir().mkpath(leftover + u"/kept"_s));
    ASSERT_TRUE(writeAudio(leftover + u"/input.wav"_s) && writeAudio(leftover + u"/kept/input.wav"_s));
    ASSERT_EQ(chmod(QFile::encodeName(leftover + u"/kept"_s).constData(), 0300), 0);

    // Its lock went with it and its socket stayed: the next launch runs, and listens there. It
    // removes what the killed instance's run left before it starts a run of its own.
    ApplicationProcess next(QStringLiteral(QUORVANTIS_APP), {}, killed.folders());
    ASSERT_TRUE(next.waitForWindow(u"Quorvantis"_s).has_value()) << next.standardError().constData();
    EXPECT_FALSE(QFileInfo::exists(leftover));
    // A launch that hands over to the running instance leaves that instance's runs alone.
    const QString running = killed.stateFile(u"local-runtime/preview-2c9d"_s);
    ASSERT_TRUE(QDir().mkpath(running) && writeAudio(running + u"/input.wav"_s));
    ApplicationProcess later(QStringLiteral(QUORVANTIS_APP), { kUrl }, killed.folders());
    EXPECT_EQ(later.waitForExit(), 0) << later.standardError().constData();
    EXPECT_TRUE(QFileInfo::exists(running + u"/input.wav"_s));
    EXPECT_TRUE(next.terminate()) << next.standardError().constData();
}

}
