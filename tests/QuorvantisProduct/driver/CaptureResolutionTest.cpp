// SPDX-License-Identifier: GPL-3.0-or-later
#include "DriverTestFixture.h"

#include <QDir>

#include <cerrno>

namespace {

const QString kID = QStringLiteral("6F1C3F3E-8E43-4C55-9D0B-0C8D9B7A1E01");
const QString kBusy = QStringLiteral("Finish recording and wait for current work to complete before updating or quitting.");

TEST_F(PublicEngineDriverTest, SavedCaptureAudioIsCheckedWithoutFollowingLinks)
{
    QDir().mkpath(audioFolder());
    const QString saved = audioFolder() + QStringLiteral("/saved.wav");
    writeFile(saved, "RIFF");
    const QString outside = folder() + QStringLiteral("/outside.wav");
    writeFile(outside, "RIFF");
    const auto driver = makeDriver();

    EXPECT_TRUE(driver->savedCaptureAudioExists(QUrl::fromLocalFile(saved), kID));
    EXPECT_FALSE(driver->savedCaptureAudioExists(QUrl::fromLocalFile(audioFolder() + QStringLiteral("/gone.wav")), kID));
    EXPECT_EQ(thrownDescription([&] { driver->savedCaptureAudioExists(QUrl::fromLocalFile(outside), kID); }),
              QStringLiteral("The pending audio deletion is outside this library's capture directory."));
    EXPECT_EQ(thrownDescription([&] { driver->savedCaptureAudioExists(QUrl::fromLocalFile(saved), QStringLiteral("x")); }),
              QStringLiteral("The pending deletion identifier is invalid."));

    for (const int failure : {EACCES, EIO, ELOOP}) {
        SCOPED_TRACE(failure);
        QStringList examined;
        driver->setPathStatus([&](const QString &path) {
            examined << path;
            return failure;
        });
        EXPECT_EQ(thrownDescription([&] { driver->savedCaptureAudioExists(QUrl::fromLocalFile(saved), kID); }),
                  QStringLiteral("The saved audio could not be checked. Its recovery copy was kept."));
        EXPECT_EQ(examined, QStringList{saved});
    }
}

TEST_F(PublicEngineDriverTest, CaptureResolutionWaitsForAnIdleActiveDriver)
{
    const auto driver = makeDriver();
    EXPECT_NO_THROW(driver->requireCaptureResolutionReady());

    const QUuid ticket = driver->terminationWork().begin();
    EXPECT_EQ(thrownDescription([&] { driver->requireCaptureResolutionReady(); }), kBusy);
    driver->terminationWork().end(ticket);

    FakeRecordingEngine &engine = installFakeEngine(*driver);
    engine.canStart = false;
    EXPECT_EQ(thrownDescription([&] { driver->requireCaptureResolutionReady(); }), kBusy);
    engine.canStart = true;

    driver->cancelBackgroundWork();
    EXPECT_EQ(thrownDescription([&] { driver->requireCaptureResolutionReady(); }), kBusy);
}

TEST_F(PublicEngineDriverTest, WithoutAnUnresolvedCaptureResolutionDoesNothing)
{
    store({entry(kID, RecordingTranscriptionState::complete)});
    const auto driver = makeDriver();
    const auto before = stamp();

    EXPECT_EQ(outcome(driver->discardCaptureRecovery()), std::nullopt);

    EXPECT_FALSE(driver->hasUnresolvedCapture());
    EXPECT_EQ(stamp(), before);
    EXPECT_TRUE(events.empty());
}

} // namespace
