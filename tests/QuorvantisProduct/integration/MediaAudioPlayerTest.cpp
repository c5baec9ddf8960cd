// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisProduct/playback/MediaAudioPlayer.h>

#include <QuorvantisLib/capture/CaptureWav.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <QuorvantisFoundation/UserFacingError.h>

#include <tests/support/EventLoop.h>
#include <tests/support/MappedLibraries.h>
#include <tests/support/TemporaryHome.h>

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
// Whether Qt Multimedia was loaded with the libraries of this program, which links like the
// application, before anything ran.
const bool kMultimediaLoadedAtStart = isMappedLibrary(u"libQt6Multimedia.so"_s);

// `seconds` of a 440 Hz tone as a 24 kHz mono 16-bit WAV file in `home`.
QUrl toneFile(const TemporaryHome &home, int seconds)
{
    QByteArray pcm;
    // Each value is cut to a signed 16-bit sample and then passed on as the same bits unsigned.
    // One second is 24000 samples, or 48000 bytes, and the peak of 8000 stays well inside the
    // range of ±32767.
    for (int sample = 0; sample < 24000 * seconds; ++sample)
        appendUInt16LE(pcm, quint16(qint16(8000 * std::sin(sample * 2 * M_PI * 440 / 24000))));
    const QUrl file = QUrl::fromLocalFile(home.filePath(u"tone.wav"_s));
    writeWAV(pcm, 24000, 1, 16, file.toLocalFile());
    return file;
}
}

TEST(MediaAudioPlayer, PlaysAOneSecondRecordingToTheEnd)
{
    TemporaryHome home;
    const QUrl file = toneFile(home, 1);

    const std::shared_ptr<MediaAudioPlayer> player = waitForTask(MediaAudioPlayer::make(file));
    // 24000 samples at 24 kHz are exactly one second, so the duration is compared without a
    // tolerance.
    EXPECT_EQ(player->duration(), 1.0);
    player->setEnableRate(true);
    player->setRate(1.0F);

    ASSERT_TRUE(player->play());
    // The start is awaited before the end. With the second wait alone, a player that had not
    // started yet would pass for one that had finished.
    EXPECT_TRUE(runUntil([&] { return player->isPlaying(); }, 5s));
    EXPECT_TRUE(runUntil([&] { return !player->isPlaying(); }, 10s));
}

// The player reads its file when it is made, in pieces, and never again: with the file emptied it
// plays from where it was sent before it had loaded, 98 s into a file of several pieces, to the
// end: about two seconds.
TEST(MediaAudioPlayer, PlaysAndSeeksWithItsFileEmptied)
{
    TemporaryHome home;
    const QUrl file = toneFile(home, 100);
    const std::shared_ptr<MediaAudioPlayer> player = waitForTask(MediaAudioPlayer::make(file));
    // Emptied once make() is done and before playback starts, so a later read of the file would
    // find no audio.
    ASSERT_TRUE(QFile::resize(file.toLocalFile(), 0));
    EXPECT_EQ(player->duration(), 100.0);

    player->setCurrentTime(98.0);
    ASSERT_TRUE(player->play());
    EXPECT_TRUE(runUntil([&] { return player->isPlaying(); }, 5s));
    // Timed from the moment playback is reported, so that loading does not count. From 98 s there
    // are 2 s left, which must end within 3.5 s; playback from the start would take 100 s and run
    // into the 10 s wait.
    QElapsedTimer playing;
    playing.start();
    EXPECT_GE(player->currentTime(), 98.0);
    EXPECT_TRUE(runUntil([&] { return !player->isPlaying(); }, 10s));
    EXPECT_LT(std::chrono::milliseconds(playing.elapsed()), 3500ms);
}

TEST(MediaAudioPlayer, RefusesAFileThatIsNotThere)
{
    TemporaryHome home;
    EXPECT_THROW(waitForTask(MediaAudioPlayer::make(QUrl::fromLocalFile(home.filePath(u"missing.wav"_s)))), UserFacingError);
}

TEST(MediaAudioPlayer, ItsRateReachesTheMediaPlayerWhileRateChangesAreEnabled)
{
    TemporaryHome home;
    // Three seconds last 2.4 s at a rate of 1.25, which leaves time to look at the rate before the
    // recording ends.
    const std::shared_ptr<MediaAudioPlayer> player = waitForTask(MediaAudioPlayer::make(toneFile(home, 3)));
    // Set while rate changes are disabled, the rate does not reach the media player, which stays
    // at 1.0. It is remembered all the same: after setEnableRate(true) and play() the 1.25 shows
    // without a second setRate().
    player->setRate(1.25F);
    EXPECT_EQ(player->mediaPlaybackRate(), 1.0);
    player->setEnableRate(true);

    ASSERT_TRUE(player->play());
    EXPECT_TRUE(runUntil([&] { return player->isPlaying(); }, 5s));
    EXPECT_EQ(player->mediaPlaybackRate(), 1.25);
    // Disabling rate changes works on a running playback and takes the media player back to 1.0 at
    // once.
    player->setEnableRate(false);
    EXPECT_EQ(player->mediaPlaybackRate(), 1.0);
    player->stop();
}

TEST(MediaAudioPlayer, PlayAnswersFalseForAFileThatIsNotAudio)
{
    TemporaryHome home;
    QFile text(home.filePath(u"notes.wav"_s));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    // 28 bytes forty times make 1120 bytes of plain text under a WAV name. make() still gives a
    // player for it; the refusal comes from play().
    text.write(QByteArray("These are notes, not audio.\n").repeated(40));
    text.close();

    const std::shared_ptr<MediaAudioPlayer> player = waitForTask(MediaAudioPlayer::make(QUrl::fromLocalFile(text.fileName())));
    EXPECT_FALSE(player->play());
    EXPECT_FALSE(player->isPlaying());
    // Nor once the media player has looked at it.
    EXPECT_FALSE(runUntil([&] { return player->play(); }, 2s));
}

TEST(MediaAudioPlayer, QtMultimediaIsLoadedWithTheFirstPlayerNotAtTheStart)
{
    // This value was taken during static initialization, so tests that made a player earlier in
    // the same process cannot change it.
    EXPECT_FALSE(kMultimediaLoadedAtStart);
    TemporaryHome home;
    const std::shared_ptr<MediaAudioPlayer> player = waitForTask(MediaAudioPlayer::make(toneFile(home, 1)));
    EXPECT_TRUE(isMappedLibrary(u"quorvantis-media.so"_s));
    EXPECT_TRUE(isMappedLibrary(u"libQt6Multimedia.so"_s));
}

namespace {
// What lies at the module path given to make(): nothing at all, or a text file in the module's
// place.
enum class ModuleAt { Nowhere, FileThatIsNoModule };
struct MissingModuleCase {
    // Becomes the last part of the test's name, so it must be unique among the rows and hold only
    // letters, digits and underscores.
    const char *name;
    bool audioFileExists;
    ModuleAt module;
    QString sentence;
};

const QString kMissingModuleSentence = u"Quorvantis’s audio playback module is missing. Reinstall Quorvantis."_s;
// In the last row the audio file and the module are both missing. The sentence expected is the one
// about the audio file, which fixes the order of the two checks.
const MissingModuleCase kMissingModuleCases[] = {
    { "moduleNotThere", true, ModuleAt::Nowhere, kMissingModuleSentence },
    { "moduleNoPlugin", true, ModuleAt::FileThatIsNoModule, kMissingModuleSentence },
    { "audioFileNotThereComesFirst", false, ModuleAt::Nowhere, u"This audio file could not be played."_s },
};

class MediaAudioPlayerWithoutModule : public testing::TestWithParam<MissingModuleCase> { };
}

TEST_P(MediaAudioPlayerWithoutModule, RefusesWithTheSentenceForTheUser)
{
    const MissingModuleCase &row = GetParam();
    TemporaryHome home;
    const QUrl file = row.audioFileExists ? toneFile(home, 1) : QUrl::fromLocalFile(home.filePath(u"missing.wav"_s));
    const QString modulePath = home.filePath(u"quorvantis-media.so"_s);
    if (row.module == ModuleAt::FileThatIsNoModule) {
        // The file object ends with this block, which flushes and closes the text before make()
        // looks at the path.
        QFile notAModule(modulePath);
        ASSERT_TRUE(notAModule.open(QIODevice::WriteOnly));
        notAModule.write("not a module\n");
    }

    try {
        waitForTask(MediaAudioPlayer::make(file, modulePath));
        // Reached only when nothing was thrown; without it, a player made against expectation
        // would pass the test.
        ADD_FAILURE() << "made a player";
    } catch (const ProductError &error) {
        EXPECT_EQ(error.description(), row.sentence);
    }
}

INSTANTIATE_TEST_SUITE_P(Product, MediaAudioPlayerWithoutModule, testing::ValuesIn(kMissingModuleCases),
    [](const auto &info) { return std::string(info.param.name); });
