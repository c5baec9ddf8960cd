// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisFoundation/MainThread.h>
#include <QuorvantisLib/capture/NativePCMRecorder.h>
#include <tests/support/AudioSignals.h>
#include <tests/support/FakeAudioInput.h>
#include <tests/support/Threads.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Runs a NativePCMRecorder against a fake microphone and checks what its chunk callback and its
// diagnostics handler receive. A test starts the recorder, feeds tone buffers from a separate
// thread that stands in for the audio thread, and stops it. Chunks reach the log on the recorder's
// delivery thread, so the log guards its state with a mutex. At 48 kHz a buffer of 1,024 frames
// becomes 512 mono 16-bit samples, 1,024 bytes, which is the figure behind the expected sizes.
const AudioFormat kStereoFloat48k{48000, 2, AudioSampleFormat::float32};
const AudioFormat kQuadFloat48k{48000, 4, AudioSampleFormat::float32};

// What the chunk callback received, and on which threads.
class ChunkLog {
public:
    // The returned function keeps a pointer to this log, so the log must stay at its address and
    // outlive the recorder that calls it.
    NativePCMRecorder::ChunkCallback callback()
    {
        return [this](const QByteArray &chunk) {
            std::function<void(const QByteArray &)> also;
            {
                const std::lock_guard lock(m_mutex);
                // Logged before the extra handler runs, so a chunk whose handler throws is still
                // counted.
                m_chunks.append(chunk);
                m_threads.insert(std::this_thread::get_id());
                if (isMainThread())
                    m_onMainThread = true;
                // Copied under the lock but called after its release. The handler may then stop
                // the recorder or read this log; with the non-recursive mutex still held, such a
                // read would deadlock.
                also = m_also;
            }
            if (also)
                also(chunk);
        };
    }
    // Runs inside the callback, after the chunk is logged.
    void alsoRun(std::function<void(const QByteArray &)> also)
    {
        const std::lock_guard lock(m_mutex);
        m_also = std::move(also);
    }
    QList<QByteArray> chunks() const
    {
        const std::lock_guard lock(m_mutex);
        return m_chunks;
    }
    QByteArray all() const
    {
        QByteArray joined;
        // chunks() locks and returns a copy, so this method must not take the mutex itself.
        for (const QByteArray &chunk : chunks())
            joined.append(chunk);
        return joined;
    }
    std::set<std::thread::id> threads() const
    {
        const std::lock_guard lock(m_mutex);
        return m_threads;
    }
    bool onMainThread() const
    {
        const std::lock_guard lock(m_mutex);
        return m_onMainThread;
    }

private:
    // Mutable so that the const readers can lock it: tests read on their own thread while the
    // recorder may be delivering on another.
    mutable std::mutex m_mutex;
    QList<QByteArray> m_chunks;
    std::set<std::thread::id> m_threads;
    bool m_onMainThread = false;
    std::function<void(const QByteArray &)> m_also;
};

// The recorder with a fake microphone; `input` stays usable after the recorder took it over.
struct Rig {
    explicit Rig(NativePCMRecorderDiagnosticsConfiguration diagnostics = NativePCMRecorderDiagnosticsConfiguration::disabled(),
                 NativePCMRecorderTapFormatSelection selection = NativePCMRecorderTapFormatSelection::inputScope)
    {
        auto fake = std::make_unique<FakeAudioInput>();
        // Taken before the move below, which leaves the local pointer empty.
        input = fake.get();
        recorder = std::make_unique<NativePCMRecorder>(std::move(fake), log.callback(),
                                                       std::move(diagnostics), selection);
    }

    // Plays the audio thread: `count` buffers of 1,024 frames of a tone, from a thread of its own.
    std::thread::id feed(int count, const AudioFormat &format, double amplitude = 0.5,
                         unsigned channelMask = ~0u)
    {
        std::thread::id tapThread;
        std::thread tap([&] {
            tapThread = std::this_thread::get_id();
            for (int i = 0; i < count; ++i) {
                // The frame position runs on across buffers and across calls of feed(), so the
                // tone continues instead of starting again with every buffer.
                input->deliver(sineBuffer(format, 1024, amplitude, 440, m_frame, channelMask));
                m_frame += 1024;
            }
        });
        // Joining makes the thread id written by the lambda visible here, and guarantees that all
        // the buffers have been handed in before feed() returns.
        tap.join();
        return tapThread;
    }

    // Declared before the recorder and therefore destroyed after it: a recorder destroyed while
    // running still delivers its tail into this log.
    ChunkLog log;
    // Owned by the recorder, so it dangles once the recorder is reset.
    FakeAudioInput *input = nullptr;
    std::unique_ptr<NativePCMRecorder> recorder;

private:
    qint64 m_frame = 0;
};

} // namespace

TEST(NativePCMRecorder, StereoFloatAt48kBecomesKilobyteChunksOnOneDeliveryThread)
{
    Rig rig;
    rig.recorder->start();
    EXPECT_EQ(rig.input->tap(), std::make_pair(1024, kStereoFloat48k));
    const std::thread::id tapThread = rig.feed(47, kStereoFloat48k);
    // Read before stop(), so that the comparison below shows bytes still arriving before stop()
    // returns.
    const qsizetype beforeStop = rig.log.all().size();
    rig.recorder->stop();

    const QList<QByteArray> chunks = rig.log.chunks();
    // Fewer chunks than the 47 buffers are allowed, because the converter gives no output for the
    // first ones.
    ASSERT_GT(chunks.size(), 40);
    for (const QByteArray &chunk : chunks)
        EXPECT_FALSE(chunk.isEmpty());
    // Every chunk but the last, the converter's tail, is one buffer's 512 frames.
    for (qsizetype i = 0; i + 1 < chunks.size(); ++i)
        EXPECT_EQ(chunks[i].size(), 1024) << "chunk " << i;
    // stop() returned after the converter's tail: nothing is missing.
    EXPECT_NEAR(double(rig.log.all().size()), 47 * 1024, 8);
    EXPECT_GT(rig.log.all().size(), beforeStop);
    // One thread delivered every chunk, and it is neither the one that fed the buffers nor the
    // main thread.
    ASSERT_EQ(rig.log.threads().size(), 1u);
    EXPECT_NE(*rig.log.threads().begin(), tapThread);
    EXPECT_FALSE(rig.log.onMainThread());

    // Stopped: the tap is gone, nothing more arrives, and a new capture can start.
    EXPECT_FALSE(rig.input->hasTap());
    EXPECT_FALSE(rig.input->isRunning());
    EXPECT_EQ(rig.log.chunks().size(), chunks.size());
    rig.recorder->start();
    rig.feed(4, kStereoFloat48k);
    rig.recorder->stop();
    // The log keeps the chunks of the first capture, so the second one shows as growth.
    EXPECT_GT(rig.log.chunks().size(), chunks.size());
}

TEST(NativePCMRecorder, FourChannelsKeepChannelZeroOnly)
{
    const double fullLevel = 0.1 / std::sqrt(2.0);
    // Bit n of the mask puts the tone on channel n. On channel 0 it must come through at its full
    // RMS of 0.0707, and on channel 1 it must vanish. Averaging the four channels would give about
    // 0.018 in both cases.
    for (const auto &[mask, expectedRms] : {std::pair{0b0001u, fullLevel}, std::pair{0b0010u, 0.0}}) {
        Rig rig;
        // Set before start(), which picks the tap format and prepares the conversion from it.
        rig.input->device = kQuadFloat48k;
        rig.recorder->start();
        rig.feed(24, kQuadFloat48k, 0.1, mask);
        rig.recorder->stop();
        EXPECT_NEAR(pcm16Rms(rig.log.all()), expectedRms, 0.003) << "channel mask " << mask;
        // The length does not depend on the sound: a capture whose kept channel is silent still
        // gives all its bytes.
        EXPECT_NEAR(double(rig.log.all().size()), 24 * 1024, 8);
    }
}

TEST(NativePCMRecorder, StereoIsMixedDown)
{
    Rig rig;
    rig.recorder->start();
    rig.feed(24, kStereoFloat48k, 0.4, 0b01);
    rig.recorder->stop();
    // The tone of amplitude 0.4 is on one channel only. Averaged with the silent one it has
    // amplitude 0.2, an RMS of about 0.141; keeping just that channel would give twice as much.
    EXPECT_NEAR(pcm16Rms(rig.log.all()), 0.2 / std::sqrt(2.0), 0.005);
}

struct StartFailureCase {
    const char *name;
    // Breaks the fake input before start() is called.
    std::function<void(FakeAudioInput &)> arrange;
    NativePCMRecorderTapFormatSelection selection;
    QString description;
    friend void PrintTo(const StartFailureCase &row, std::ostream *out) { *out << row.name; }
};

class NativePCMRecorderStartFailure : public testing::TestWithParam<StartFailureCase> {};

TEST_P(NativePCMRecorderStartFailure, LeavesTheRecorderIdleAndStartable)
{
    // The counter and the snapshot are declared before the rig because the handler refers to them,
    // and the recorder must not outlive them.
    int snapshots = 0;
    std::optional<NativePCMRecorderDiagnosticsSnapshot> snapshot;
    Rig rig({true, [&](const auto &value) { ++snapshots; snapshot = value; }}, GetParam().selection);
    GetParam().arrange(*rig.input);

    try {
        rig.recorder->start();
        FAIL() << "start() succeeded";
    } catch (const NativePCMRecorderError &error) {
        EXPECT_EQ(error.description(), GetParam().description);
    }
    // A start that fails halfway has to undo what it had already set up, or the second start below
    // would meet a leftover tap or handler.
    EXPECT_FALSE(rig.input->hasTap());
    EXPECT_FALSE(rig.input->hasConfigurationHandler());
    EXPECT_FALSE(rig.input->isRunning());
    // A failed start ends the diagnostics too: the snapshot is handed over without any call of
    // stop().
    ASSERT_EQ(snapshots, 1);
    EXPECT_EQ(snapshot->engineStartSucceeded, false);

    // Repaired, the same recorder starts; its one snapshot was already handed over.
    const FakeAudioInput healthy;
    rig.input->device = healthy.device;
    rig.input->processing = healthy.processing;
    rig.input->startFailure.reset();
    rig.recorder->start();
    rig.feed(8, kStereoFloat48k);
    rig.recorder->stop();
    EXPECT_FALSE(rig.log.chunks().isEmpty());
    EXPECT_EQ(snapshots, 1);
}

// Each row fails at a different check. The two zero rates differ in the format they break: the
// input scope row spoils the device format, the output scope row the processing format that its
// tap uses. Unknown samples pass the channel and rate checks and fail only when the conversion is
// prepared.
INSTANTIATE_TEST_SUITE_P(
    Lib, NativePCMRecorderStartFailure,
    testing::Values(
        StartFailureCase{"noChannels",
                         [](FakeAudioInput &input) { input.device.channelCount = 0; },
                         NativePCMRecorderTapFormatSelection::inputScope,
                         QStringLiteral("No microphone input device is available")},
        StartFailureCase{"deviceRateZero",
                         [](FakeAudioInput &input) { input.device.sampleRateHz = 0; },
                         NativePCMRecorderTapFormatSelection::inputScope,
                         QStringLiteral("The selected microphone format is not supported")},
        StartFailureCase{"tapRateZero",
                         [](FakeAudioInput &input) { input.processing.sampleRateHz = 0; },
                         NativePCMRecorderTapFormatSelection::outputScope,
                         QStringLiteral("The selected microphone format is not supported")},
        StartFailureCase{"unknownSamples",
                         [](FakeAudioInput &input) { input.device.sampleFormat = AudioSampleFormat::unknown; },
                         NativePCMRecorderTapFormatSelection::inputScope,
                         QStringLiteral("Could not prepare microphone audio conversion")},
        StartFailureCase{"backendFails",
                         [](FakeAudioInput &input) { input.startFailure = QStringLiteral("boom"); },
                         NativePCMRecorderTapFormatSelection::inputScope,
                         QStringLiteral("Could not start microphone capture: boom")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(NativePCMRecorder, ASecondStartIsRefusedAndLeavesTheCaptureRunning)
{
    Rig rig;
    rig.recorder->start();
    try {
        rig.recorder->start();
        FAIL() << "second start() succeeded";
    } catch (const NativePCMRecorderError &error) {
        EXPECT_EQ(error.errorCase(), NativePCMRecorderError::Case::alreadyActive);
        EXPECT_EQ(error.description(), QStringLiteral("Microphone capture is already starting, running, or stopping"));
    }
    // The refused call must not touch the tap of the first start, so these buffers still come
    // through.
    rig.feed(8, kStereoFloat48k);
    EXPECT_FALSE(rig.log.chunks().isEmpty());
    rig.recorder->stop();
}

TEST(NativePCMRecorder, StopWhileIdleDoesNothing)
{
    int snapshots = 0;
    Rig rig({true, [&](const auto &) { ++snapshots; }});
    rig.recorder->stop();
    // Diagnostics are on, but without a capture there is nothing to report.
    EXPECT_EQ(snapshots, 0);
    EXPECT_TRUE(rig.log.chunks().isEmpty());
}

TEST(NativePCMRecorder, StopFromInsideTheCallbackReturnsAtOnceAndTheTailFollows)
{
    Rig rig;
    // Atomic because the handler changes it on the delivery thread while the test reads it on its
    // own.
    std::atomic<int> stopsReturned = 0;
    rig.log.alsoRun([&](const QByteArray &) {
        // The tail delivered after the stop runs this handler again; the check keeps it from
        // calling stop() a second time.
        if (stopsReturned == 0) {
            rig.recorder->stop();   // would deadlock if it waited here
            // Counted only after stop() has returned, so a value of 1 proves that the call did not
            // block.
            ++stopsReturned;
        }
    });
    rig.recorder->start();
    rig.feed(10, kStereoFloat48k);
    EXPECT_EQ(stopsReturned, 1);

    // A stop from elsewhere waits for the deferred one, tail included.
    rig.recorder->stop();
    const QList<QByteArray> chunks = rig.log.chunks();
    ASSERT_GE(chunks.size(), 2);
    EXPECT_EQ(chunks.first().size(), 1024);
    // The buffers up to the first chunk (three: the converter's lead-in) all arrive; later ones
    // were dropped once the stop began.
    const qsizetype total = rig.log.all().size();
    // At least the three lead-in buffers, 3064 bytes with the tolerance of 8, but less than the
    // 10232 that all ten would give.
    EXPECT_GE(total, 3 * 1024 - 8);
    EXPECT_LT(total, 10 * 1024 - 8);
    EXPECT_FALSE(rig.input->hasTap());
    // With the tap removed, further buffers from the microphone must go nowhere.
    rig.feed(2, kStereoFloat48k);
    EXPECT_EQ(rig.log.chunks().size(), chunks.size());
}

TEST(NativePCMRecorder, DestroyingARunningRecorderDeliversTheTailFirst)
{
    Rig rig;
    rig.recorder->start();
    rig.feed(6, kStereoFloat48k);
    // This destroys the fake input as well, so rig.input must not be used from here on.
    rig.recorder.reset();
    EXPECT_NEAR(double(rig.log.all().size()), 6 * 1024, 8);
}

TEST(NativePCMRecorder, DiagnosticsEnabledGiveOneSnapshotOfTheCapture)
{
    int snapshots = 0;
    NativePCMRecorderDiagnosticsSnapshot snapshot;
    Rig rig({true, [&](const auto &value) { ++snapshots; snapshot = value; }});
    rig.recorder->start();
    EXPECT_TRUE(rig.input->hasConfigurationHandler());
    rig.feed(12, kStereoFloat48k);
    // A buffer in another format is counted and converts to nothing.
    rig.feed(1, {48000, 1, AudioSampleFormat::float32});
    // More changes than the sixteen states a snapshot keeps, all made while the input is running.
    for (int i = 0; i < 20; ++i)
        rig.input->changeConfiguration();
    rig.recorder->stop();
    EXPECT_FALSE(rig.input->hasConfigurationHandler());
    // Destroying the recorder after a completed stop must not hand over a second snapshot.
    rig.recorder.reset();

    ASSERT_EQ(snapshots, 1);
    EXPECT_EQ(snapshot.engineStartSucceeded, true);
    EXPECT_EQ(snapshot.engineRunningAfterStart, true);
    EXPECT_FALSE(snapshot.engineRunningAtStop);
    EXPECT_EQ(snapshot.tapFormat, NativePCMRecorderDiagnosticsCollector::summary(kStereoFloat48k));
    // Twelve stereo buffers and the mono one, which is counted although it converts to nothing.
    EXPECT_EQ(snapshot.raw.bufferCount, 13);
    EXPECT_EQ(snapshot.callbackFormatMismatchCount, 1);
    // The mono buffer came last, so there is no change back to stereo.
    EXPECT_EQ(snapshot.callbackFormatChangeCount, 1);
    EXPECT_EQ(snapshot.conversionFailureCount, 1);
    EXPECT_EQ(snapshot.conversionEmptyOutputCount, 2);   // the lead-in
    // The converted bytes include the tail, so they match what the callback received in total.
    EXPECT_EQ(snapshot.converted.byteCount, rig.log.all().size());
    EXPECT_EQ(snapshot.configurationChangeCount, 20);
    EXPECT_EQ(snapshot.configurationChangeRunningStates, QList<bool>(16, true));
}

TEST(NativePCMRecorder, ThrowingChunkHandlerIsCountedAndStopStillReturns)
{
    // Shared ownership for the case that stop() outlasts the wait below: the copies held by the
    // lambda and by the handler keep the rig and the snapshot alive for a thread still inside
    // stop().
    auto snapshot = std::make_shared<NativePCMRecorderDiagnosticsSnapshot>();
    auto rig = std::make_shared<Rig>(NativePCMRecorderDiagnosticsConfiguration{
        true, [snapshot](const auto &value) { *snapshot = value; }});
    rig->log.alsoRun([](const QByteArray &) { throw std::runtime_error("handler failed"); });
    rig->recorder->start();
    rig->feed(12, kStereoFloat48k);

    EXPECT_TRUE(finishesWithin(5s, [rig] { rig->recorder->stop(); })) << "stop waited for ever";
    ASSERT_FALSE(rig->log.chunks().isEmpty());
    // Every chunk throws after it was logged, so failures and chunks match one to one. The first
    // exception does not end delivery.
    EXPECT_EQ(snapshot->chunkHandlerFailureCount, rig->log.chunks().size());
}

TEST(NativePCMRecorder, DiagnosticsDisabledObserveNothing)
{
    int snapshots = 0;
    // A handler is given but the flag is off, so the handler must not run.
    Rig rig({false, [&](const auto &) { ++snapshots; }});
    rig.recorder->start();
    // The recorder does not even register for configuration changes when nobody will read them.
    EXPECT_FALSE(rig.input->hasConfigurationHandler());
    rig.feed(4, kStereoFloat48k);
    rig.recorder->stop();
    EXPECT_EQ(snapshots, 0);
}
