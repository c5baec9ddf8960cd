// SPDX-License-Identifier: GPL-3.0-or-later
// The sound server's default source, which scripts/ci-services sets to a 440 Hz tone at 44.1 kHz mono.
#include <QuorvantisPlatform/SystemAudioInput.h>
#include <tests/support/EventLoop.h>

#include <QProcess>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include <sys/prctl.h>

namespace {

constexpr int kFrames = 1024;

// Every buffer a tap was handed, kept for the test's thread.
struct TapRecord {
    // Guards buffers, which the tap appends to and the test reads; count is atomic so that a wait
    // can poll it without the lock.
    std::mutex mutex;
    QList<AudioBuffer> buffers;
    std::atomic<int> count = 0;

    AudioInput::Tap tap()
    {
        return [this](const AudioBuffer &buffer) {
            const std::lock_guard lock(mutex);
            buffers.append(buffer);
            // Counted after the append, so a count of 10 means that at least ten buffers are
            // already stored.
            ++count;
        };
    }
};

// Returns the largest absolute sample over all channels, on a scale where full level is 1.0. A
// sample format other than the two handled here leaves each value at 0, and so does an empty
// buffer.
double peakOf(const AudioBuffer &buffer)
{
    double peak = 0;
    const int samples = buffer.frameCount() * buffer.format.channelCount;
    const char *data = buffer.data.constData();
    for (int index = 0; index < samples; ++index) {
        double value = 0;
        if (buffer.format.sampleFormat == AudioSampleFormat::float32) {
            float sample;
            // Copied rather than read through a cast pointer, since the bytes of a char array need
            // not be aligned for a float.
            std::memcpy(&sample, data + index * 4, 4);
            value = sample;
        } else if (buffer.format.sampleFormat == AudioSampleFormat::int16) {
            qint16 sample;
            std::memcpy(&sample, data + index * 2, 2);
            // Brings 16-bit samples to the float scale: 16384 becomes 0.5 and -32768 becomes -1.0.
            value = sample / 32768.0;
        }
        peak = std::max(peak, std::abs(value));
    }
    return peak;
}

// Runs the command to its end and returns its trimmed output. A failure is recorded without
// stopping the test, so a caller that needs the output has to check it.
QString pactl(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        ADD_FAILURE() << "pactl " << arguments.join(' ').toStdString() << " failed: "
                      << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace

TEST(SystemAudioInput, ReportsTheDefaultSourcesFormat)
{
    const std::unique_ptr<AudioInput> input = makeSystemAudioInput();
    const AudioFormat device = input->deviceFormat();
    EXPECT_EQ(device.sampleRateHz, 44100);
    EXPECT_EQ(device.channelCount, 1);
    EXPECT_NE(device.sampleFormat, AudioSampleFormat::unknown);
    // The processing format keeps the device's rate and channel count but is float32, whereas the
    // device's own sample format only has to be known.
    EXPECT_EQ(input->processingFormat(), (AudioFormat{44100, 1, AudioSampleFormat::float32}));
}

// The sound server's client loop runs on a thread of its own; the thread that makes the input (the
// application's main thread) keeps its name, which the desktop's process lists show.
TEST(SystemAudioInput, LeavesTheNameOfTheThreadThatMakesIt)
{
    const auto threadName = [] {
        // PR_GET_NAME writes up to 16 bytes, the terminating null included.
        char name[16] = {};
        prctl(PR_GET_NAME, name);
        return std::string(name);
    };
    const std::string before = threadName();
    const std::unique_ptr<AudioInput> input = makeSystemAudioInput();
    // Queried before the second look at the name, so that the check covers talking to the server
    // as well as making the input.
    input->deviceFormat();
    EXPECT_EQ(threadName(), before);
}

TEST(SystemAudioInput, DeliversWholeBuffersOfTheToneInTheFormatAsked)
{
    const AudioFormat formats[] = {
        {44100, 1, AudioSampleFormat::float32},   // the source's own
        {24000, 2, AudioSampleFormat::int16},     // converted by the server
    };
    for (const AudioFormat &format : formats) {
        SCOPED_TRACE(testing::Message() << format.sampleRateHz << " Hz, " << format.channelCount << " channels");
        const std::unique_ptr<AudioInput> input = makeSystemAudioInput();
        TapRecord record;
        input->installTap(kFrames, format, record.tap());
        EXPECT_FALSE(input->isRunning());
        input->start();
        EXPECT_TRUE(input->isRunning());
        // Ten buffers last about 0.23 s in the first format and 0.43 s in the second, so ten
        // seconds leaves ample room for a slow start.
        ASSERT_TRUE(runUntil([&] { return record.count >= 10; }, std::chrono::seconds(10)));
        input->removeTap();
        input->stop();
        EXPECT_FALSE(input->isRunning());

        const std::lock_guard lock(record.mutex);
        for (const AudioBuffer &buffer : std::as_const(record.buffers)) {
            ASSERT_EQ(buffer.format, format);
            ASSERT_EQ(buffer.frameCount(), kFrames);
            // Both formats come to 4096 bytes: 1024 frames of one 4-byte sample, or of two 2-byte
            // samples.
            ASSERT_EQ(buffer.data.size(), kFrames * format.bytesPerFrame());
        }
        // The tone is there, at its full half-scale level, in every buffer after the first.
        for (qsizetype index = 1; index < record.buffers.size(); ++index)
            EXPECT_NEAR(peakOf(record.buffers[index]), 0.5, 0.05) << "buffer " << index;
    }
}

TEST(SystemAudioInput, ARemovedTapIsNeverCalledAgain)
{
    const AudioFormat format{44100, 1, AudioSampleFormat::float32};
    const std::unique_ptr<AudioInput> removed = makeSystemAudioInput();
    const std::unique_ptr<AudioInput> kept = makeSystemAudioInput();
    TapRecord removedRecord;
    TapRecord keptRecord;
    removed->installTap(kFrames, format, removedRecord.tap());
    kept->installTap(kFrames, format, keptRecord.tap());
    removed->start();
    ASSERT_TRUE(runUntil([&] { return removedRecord.count >= 1; }, std::chrono::seconds(10)));

    removed->removeTap();
    // Read only after removeTap has returned: a buffer delivered before that is allowed, one
    // delivered later makes the final comparison fail.
    const int countAtRemoval = removedRecord.count;
    // The stream goes on; the other input's buffers show that audio kept coming meanwhile.
    kept->start();
    ASSERT_TRUE(runUntil([&] { return keptRecord.count >= 10; }, std::chrono::seconds(10)));
    // Removing the tap must not stop the input; only stop() does.
    EXPECT_TRUE(removed->isRunning());
    EXPECT_EQ(removedRecord.count, countAtRemoval);
    removed->stop();
    kept->stop();
}

TEST(SystemAudioInput, TellsItsHandlerWhenASourceComesOrGoes)
{
    const std::unique_ptr<AudioInput> input = makeSystemAudioInput();
    // Makes sure the server answers and has a source before changes are awaited.
    ASSERT_GT(input->deviceFormat().channelCount, 0);
    std::atomic<int> changes = 0;
    input->setConfigurationChangeHandler([&] { ++changes; });

    // A new sink brings its monitor source with it.
    const QString module = pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                  QStringLiteral("sink_name=quorvantis_test_sink")});
    // The printed module index is what unload-module needs below.
    ASSERT_FALSE(module.isEmpty());
    // Removes the sink if the test ends early; it is dismissed before the explicit unload so that
    // the module is not unloaded twice.
    auto unload = qScopeGuard([&] { pactl({QStringLiteral("unload-module"), module}); });
    EXPECT_TRUE(runUntil([&] { return changes > 0; }, std::chrono::seconds(10)));

    input->setConfigurationChangeHandler({});
    // Taken once the handler is cleared, so changes reported while the sink was being added do not
    // count against the check.
    const int changesBefore = changes;
    unload.dismiss();
    pactl({QStringLiteral("unload-module"), module});
    // The unload has reached the server, and its events our client, once a question asked after it
    // is answered.
    EXPECT_GT(input->deviceFormat().channelCount, 0);
    EXPECT_EQ(changes, changesBefore);
}

TEST(SystemAudioInput, WithoutASoundServerThereIsNoDeviceAndStartSaysWhy)
{
    const QByteArray saved = qgetenv("PULSE_SERVER");
    // Set before the input is made, so that its first contact with the server already uses the
    // unreachable path.
    qputenv("PULSE_SERVER", "unix:/nonexistent/quorvantis/native");
    const auto restore = qScopeGuard([&] {
        // A null value means the variable was unset, which differs from set but empty, so it is
        // removed again rather than set to nothing.
        if (saved.isNull())
            qunsetenv("PULSE_SERVER");
        else
            qputenv("PULSE_SERVER", saved);
    });

    const std::unique_ptr<AudioInput> input = makeSystemAudioInput();
    EXPECT_EQ(input->deviceFormat().channelCount, 0);
    // Installing a tap must succeed even with no server; the error is expected from start() alone,
    // hence the call outside the try block.
    input->installTap(kFrames, {44100, 1, AudioSampleFormat::float32}, [](const AudioBuffer &) {});
    try {
        input->start();
        FAIL() << "started without a sound server";
    } catch (const AudioInputError &error) {
        // Only the beginning is compared, which leaves the rest of the description free to vary.
        EXPECT_TRUE(error.description().startsWith(QStringLiteral("the sound server is not reachable")))
            << error.description().toStdString();
    }
    EXPECT_FALSE(input->isRunning());
}
