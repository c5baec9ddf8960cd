// SPDX-License-Identifier: GPL-3.0-or-later
// A projects.json whose lock another program holds: every change on the main thread fails at
// once and is undone, the main loop keeps turning, and the first change after the lock is let go
// goes through.
#include <QuorvantisLib/projects/ProjectStore.h>

#include <QuorvantisFoundation/UserFacingError.h>

#include <tests/support/EventLoop.h>
#include <tests/support/MainThreadPulse.h>
#include <tests/support/TemporaryHome.h>

#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace ProjectsLockIntegrationTest {

const QString kHeldElsewhere = QStringLiteral("Another program is changing the projects. Try again in a moment.");

TEST(ProjectsLockIntegration, AChangeWhileAnotherProgramHoldsTheLockFailsAtOnceAndTheLoopTurns)
{
    TemporaryHome home;
    const QString document = home.filePath(QStringLiteral("projects.json"));
    ProjectStore store(document);
    store.setActive(QStringLiteral("before"));

    QProcess holder;
    holder.start(QStringLiteral(QUORVANTIS_PROJECTS_WRITER), {document, QStringLiteral("--hold")});
    ASSERT_TRUE(holder.waitForReadyRead(10'000));
    ASSERT_EQ(holder.readLine().trimmed(), QByteArray("held"));

    // A change on every keystroke of a quick typist, for a second.
    const MainThreadPulse pulse;
    QTimer typing;
    int failures = 0;
    QObject::connect(&typing, &QTimer::timeout, [&] {
        try {
            store.setActive(QStringLiteral("typed-%1").arg(failures));
        } catch (const UserFacingError &error) {
            EXPECT_EQ(error.description(), kHeldElsewhere);
            ++failures;
        }
    });
    typing.start(30ms);
    runUntil([] { return false; }, 1s);
    typing.stop();

    EXPECT_GE(failures, 10);
    EXPECT_LE(pulse.worstLateness(), 100ms) << "beats: " << pulse.beats();
    EXPECT_EQ(store.settings().activeProjectId, QStringLiteral("before"));
    EXPECT_EQ(store.persistenceError(), QStringLiteral("Failed to save projects: ") + kHeldElsewhere);

    holder.write("done\n");
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(10'000));
    store.setActive(QStringLiteral("after"));
    EXPECT_EQ(store.settings().activeProjectId, QStringLiteral("after"));
    EXPECT_EQ(store.persistenceError(), std::nullopt);
}

}
