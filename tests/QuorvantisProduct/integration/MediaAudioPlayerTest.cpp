// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisProduct/playback/MediaAudioPlayer.h>

#include <QuorvantisLib/capture/CaptureWav.h>

#include <QuorvantisFoundation/UserFacingError.h>

#include <tests/support/EventLoop.h>
#include <tests/support/TemporaryHome.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

TEST(MediaAudioPlayer, PlaysAOneSecondRecordingToTheEnd)
{
    TemporaryHome home;
    QByteArray pcm;
    for (int sample = 0; sample < 24000; ++sample)
        appendUInt16LE(pcm, quint16(qint16(8000 * std::sin(sample * 2 * M_PI * 440 / 24000))));
    const QUrl file = QUrl::fromLocalFile(home.filePath(u"tone.wav"_s));
    writeWAV(pcm, 24000, 1, 16, file.toLocalFile());

    const std::shared_ptr<MediaAudioPlayer> player = MediaAudioPlayer::make(file);
    EXPECT_EQ(player->duration(), 1.0);
    player->setEnableRate(true);
    player->setRate(1.0F);

    ASSERT_TRUE(player->play());
    EXPECT_TRUE(runUntil([&] { return player->isPlaying(); }, 5s));
    EXPECT_TRUE(runUntil([&] { return !player->isPlaying(); }, 10s));
}

TEST(MediaAudioPlayer, RefusesAFileThatIsNotThere)
{
    TemporaryHome home;
    EXPECT_THROW(MediaAudioPlayer::make(QUrl::fromLocalFile(home.filePath(u"missing.wav"_s))), UserFacingError);
}
