// SPDX-License-Identifier: GPL-3.0-or-later
// A recording through the engine driver on real components: the real engine records the sound
// server's test tone, the capture is journaled, retained, transcribed and saved.
#include <QuorvantisFoundation/FilePaths.h>
#include <QuorvantisFoundation/SystemScheduler.h>
#include <QuorvantisLib/capture/CaptureWav.h>
#include <QuorvantisProduct/driver/PublicEngineDriver.h>

#include <tests/QuorvantisProduct/JournalTestSupport.h>
#include <tests/support/EventLoop.h>
#include <tests/support/FakeTranscriptionProvider.h>
#include <tests/support/SystemDesktopServices.h>
#include <tests/support/TemporaryHome.h>

#include <QDir>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Records from the sound server until at least a second has been captured, stops, and follows the
// result to one finished entry with its audio file. The desktop services supply the engine's
// operations, while the transcription provider is a fake whose session keeps the audio it was
// given. Progress comes from the driver's snapshot events, and the test stops only once these
// report enough elapsed time. The entry is checked after transcription has ended, which can be
// later than the end of stop().
TEST(DriverRecordingIntegration, ASecondOfTheTestToneBecomesOneCompleteEntry)
{
    const SystemDesktopServices desktop;
    ASSERT_TRUE(desktop.isComplete()) << "needs the display, buses and sound server of scripts/ci-services";
    TemporaryHome home;
    QObject context;
    SystemScheduler scheduler(&context);
    const QString library = home.filePath(QStringLiteral("Library"));
    const auto provider = std::make_shared<FakeTranscriptionProvider>();
    const auto driver = std::make_shared<PublicEngineDriver>(PublicEngineDriver::Configuration{
        .stateDirectory = library,
        .originDirectory = std::nullopt,
        .pasteTargetSnapshot = [] { return std::nullopt; },
        .stationSnapshot = {},
        .providerFactory = [provider](const ProductPreferences &) { return provider; },
        .engineOperations = desktop.engineOperations(),
        .scheduler = &scheduler,
    });
    double recorded = 0;
    // Only snapshots carry the elapsed time; other events leave the last value as it was.
    driver->setOnEvent([&recorded](const DriverEvent &event) {
        if (const auto *shown = std::get_if<DriverEvent::Snapshot>(&event.payload))
            recorded = shown->snapshot.elapsed;
    });

    waitForTask(driver->start(ProductPreferences()));
    // The test tone arrives in blocks of about two seconds.
    ASSERT_TRUE(runUntil([&] { return recorded >= 1.0; }, 15s));
    waitForTask(driver->stop());
    // The list is tested for being empty first, since front() needs an element. The entry may be
    // listed while its transcription is still pending, so both conditions are polled.
    ASSERT_TRUE(runUntil([&] { return !driver->recordings().isEmpty() && !driver->recordings().front().needsTranscription(); }, 15s));

    ASSERT_EQ(driver->recordings().size(), 1);
    const RecordingItem &entry = driver->recordings().front();
    EXPECT_EQ(entry.title, QStringLiteral("hello world"));
    EXPECT_EQ(entry.transcriptionState, RecordingTranscriptionState::complete);
    EXPECT_TRUE(entry.isSaved);
    ASSERT_TRUE(entry.audioURL);
    const QString audio = entry.audioURL->toLocalFile();
    // The library path is made canonical before comparing, so a symbolic link in the temporary
    // path does not matter.
    EXPECT_EQ(QFileInfo(audio).absolutePath(), canonicalPath(library) + QStringLiteral("/core-home/.tavro/quorvantis/audio"));
    const QByteArray wav = fileBytes(audio);
    // More than the 44 header bytes must be there, or the payload below would be empty.
    ASSERT_GT(wav.size(), 44);
    const qint64 payload = wav.size() - 44;
    EXPECT_EQ(wav.left(44), wavHeader(payload, 24000, 1, 16));
    EXPECT_GE(payload, 48000);
    // The accepted range is 48000 to 192000 bytes, or one to four seconds. One block of about two
    // seconds is some 96000 bytes and a second block still fits.
    EXPECT_LE(payload, 4 * 48000) << "about a second, as the tone arrives";
    EXPECT_DOUBLE_EQ(entry.duration, double(payload) / 48000);
    // The provider must have received as many bytes as the file retains, so no audio was kept
    // without being sent for transcription.
    EXPECT_EQ(provider->lastSession->appended().size(), payload);
    // Once the entry is saved, its journal must be gone.
    EXPECT_TRUE(QDir(library + QStringLiteral("/capture-journals")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_TRUE(driver->isReadyForApplicationTermination());
}

} // namespace
