// SPDX-License-Identifier: GPL-3.0-or-later
#include "JournalWriterProcess.h"

#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisProduct/model/OriginStation.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <tests/support/TemporaryHome.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <sys/file.h>

namespace {

// Checks that a folder has one device ID whoever asks for it, and that a lock held on the ID file
// ends in an error instead of a hang. The first test sends two writer processes to a folder that
// does not exist yet and then asks from this process. The second takes the lock itself and
// measures how long the call waits.
TEST(OriginStationProcesses, TwoProcessesStartedTogetherGetTheSameID)
{
    TemporaryHome home;
    const QString folder = home.filePath(QStringLiteral("origin"));
    JournalWriterProcess first({QStringLiteral("device-id"), folder});
    // Both processes are started before either is waited for; a wait in between would run them one
    // after the other.
    JournalWriterProcess second({QStringLiteral("device-id"), folder});
    const QString firstID = first.finishedOutput();
    EXPECT_TRUE(parseUuid(firstID)) << firstID.toStdString();
    EXPECT_EQ(second.finishedOutput(), firstID);
    EXPECT_EQ(uuidText(OriginStation::deviceID(folder)), firstID);
}

TEST(OriginStationProcesses, AHeldLockEndsInTheReadErrorAfterABoundedWait)
{
    TemporaryHome home;
    const QString folder = home.filePath(QStringLiteral("origin"));
    // Makes the ID file, so that there is something to open and lock below.
    OriginStation::deviceID(folder);
    QFile holder(folder + QStringLiteral("/origin-device-id"));
    ASSERT_TRUE(holder.open(QIODevice::ReadOnly));
    // A flock() lock belongs to the open file, not to the process, so it also stands in the way of
    // a second open of the same file in this process.
    ASSERT_EQ(::flock(holder.handle(), LOCK_EX | LOCK_NB), 0);

    const auto started = std::chrono::steady_clock::now();
    try {
        OriginStation::deviceID(folder, std::chrono::milliseconds(300));
        ADD_FAILURE() << "the held lock was taken";
    } catch (const ProductError &error) {
        EXPECT_EQ(error.description(), QStringLiteral("This computer's recording identity could not be read."));
    }
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    EXPECT_LT(waited, std::chrono::seconds(2));
}

}
