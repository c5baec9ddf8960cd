// SPDX-License-Identifier: GPL-3.0-or-later
#include "../DeterministicViewFixture.h"
#include "SliderInput.h"
#include "WaveformFiles.h"

#include <QuorvantisViews/playback/PlaybackWaveform.h>
#include <QuorvantisViews/playback/WaveformSlider.h>

#include <QuorvantisLocalIntegration/audio/WavFileError.h>

#include <tests/support/EventLoop.h>
#include <tests/support/TemporaryHome.h>

#include <QSlider>

#include <memory>

namespace playback_waveform_test {

// A load the test settles itself, in any order.
struct HeldLoad {
    QUrl url;
    // Kept so that a test can see whether the view has cancelled this load. Nothing here acts on
    // it, so a cancelled load can still be settled.
    CancellationToken token;
    // Shared because a QPromise can be moved but not copied, while the list of loads needs
    // elements it can copy. It also keeps the promise alive after the view is gone.
    std::shared_ptr<QPromise<AudioWaveform>> promise;

    void succeed(const AudioWaveform &waveform)
    {
        // The result goes in before finish(), since a finished promise takes no more results.
        promise->addResult(waveform);
        promise->finish();
    }
    void fail()
    {
        // The same type of error the real reader throws for a file it cannot parse. finish() must
        // still follow, as storing an exception does not end the future.
        promise->setException(std::make_exception_ptr(WavFileError()));
        promise->finish();
    }
};

// Turns the promise's future into the task type a loader returns. The future is taken by value so
// that it lives in the coroutine's frame while the coroutine is suspended.
QCoro::Task<AudioWaveform> awaitHeld(QFuture<AudioWaveform> future)
{
    const SharedTask<AudioWaveform> held(future);
    AudioWaveform waveform = co_await held;
    co_return waveform;
}

// Stands in for the view's surroundings: the position its owner holds, the seconds it writes back,
// and the loads it starts, which stay pending until a test settles them.
class PlaybackWaveformTest : public DeterministicViewFixture {
protected:
    PlaybackWaveform::Loader heldLoader()
    {
        return [this](QUrl url, int bins, CancellationToken token) {
            EXPECT_EQ(bins, PlaybackWaveform::kBins);
            auto promise = std::make_shared<QPromise<AudioWaveform>>();
            promise->start();
            // Recorded before the task is returned, in the order of the calls, so loads[0] is the
            // first file asked for and loads[1] the one after it.
            loads.append({ url, token, promise });
            return awaitHeld(promise->future());
        };
    }

    PositionBinding binding()
    {
        // The position is read afresh at each call, but a written one is only recorded. A seek
        // therefore leaves the owner's position as the test set it.
        return { [this] { return position; }, [this](double seconds) { written.append(seconds); } };
    }

    // The path need not exist, as a held loader does not open it.
    static QUrl file(const char *name) { return QUrl::fromLocalFile(QStringLiteral("/recordings/%1.wav").arg(QLatin1String(name))); }

    // Lets the launched loads start and settled ones finish.
    static void settle() { runUntil([] { return false; }, std::chrono::milliseconds(20)); }

    static bool showsWaveform(PlaybackWaveform &view)
    {
        auto *waveform = view.findChild<WaveformSlider *>();
        auto *plain = view.findChild<QSlider *>();
        // Asks isHidden() and not isVisible(), which would also be false for a child of a view
        // that was not itself shown, as in the last test.
        return waveform && plain && !waveform->isHidden() && plain->isHidden();
    }

    double position = 0;
    QList<double> written;
    QList<HeldLoad> loads;
    // The two envelopes differ only in their levels, so comparing tells which file's envelope the
    // view holds.
    const AudioWaveform first { QList<double>(96, 0.25), 98304 };
    const AudioWaveform second { QList<double>(96, 0.75), 98304 };
};

TEST_F(PlaybackWaveformTest, ShowsThePlainSliderUntilTheEnvelopeOfItsFileIsLoaded)
{
    PlaybackWaveform view(binding(), { .audioURL = file("first"), .duration = 12, .enabled = true }, nullptr, heldLoader());
    view.show();
    EXPECT_FALSE(showsWaveform(view));
    EXPECT_EQ(view.height(), 28);
    settle();
    ASSERT_EQ(loads.size(), 1);
    EXPECT_EQ(loads[0].url, file("first"));

    loads[0].succeed(first);
    EXPECT_TRUE(runUntil([&] { return view.envelope() == first; }));
    EXPECT_TRUE(showsWaveform(view));
    EXPECT_EQ(view.findChild<WaveformSlider *>()->cell().levels, first.levels);
    // The height is the same before and after the exchange of sliders, so the surrounding layout
    // does not jump.
    EXPECT_EQ(view.height(), 28);
}

TEST_F(PlaybackWaveformTest, AnotherFileNeverShowsTheEnvelopeOfTheFileBefore)
{
    struct Case {
        const char *name;
        bool oldLoadFails;
        bool oldLoadEndsLast;
    };
    // The four combinations of how and when the old load ends. None of them may leave a trace in
    // the view.
    for (const Case &change : { Case { "succeeds first", false, false }, Case { "succeeds last", false, true },
                                Case { "fails first", true, false }, Case { "fails last", true, true } }) {
        // The list belongs to the fixture and would otherwise still hold the loads of the case
        // before, shifting the indices below.
        loads.clear();
        PlaybackWaveform view(binding(), { .audioURL = file("first"), .duration = 12, .enabled = true }, nullptr,
                              heldLoader());
        settle();
        view.setValues({ .audioURL = file("second"), .duration = 24, .enabled = true });
        settle();
        ASSERT_EQ(loads.size(), 2) << change.name;
        // The new file must cancel the old load and leave its own running. The old one is settled
        // all the same, as a loader may end after it was cancelled.
        EXPECT_TRUE(loads[0].token.isCancelled()) << change.name;
        EXPECT_FALSE(loads[1].token.isCancelled()) << change.name;
        EXPECT_EQ(loads[1].url, file("second"));

        const auto endOldLoad = [&] { change.oldLoadFails ? loads[0].fail() : loads[0].succeed(first); };
        if (!change.oldLoadEndsLast) {
            endOldLoad();
            settle();
            // An old result that arrives while the new load is pending must be dropped, not shown
            // for the time being.
            EXPECT_EQ(view.envelope(), std::nullopt) << change.name;
        }
        loads[1].succeed(second);
        EXPECT_TRUE(runUntil([&] { return view.envelope().has_value(); })) << change.name;
        if (change.oldLoadEndsLast) {
            endOldLoad();
            // Gives the late result time to replace the new envelope, so that the comparison below
            // would notice it.
            settle();
        }
        EXPECT_EQ(view.envelope(), second) << change.name;
    }
}

TEST_F(PlaybackWaveformTest, AFileThatCannotBeAnalysedKeepsThePlainSliderWhichStillSeeks)
{
    PlaybackWaveform view(binding(), { .audioURL = file("broken"), .duration = 12, .enabled = true }, nullptr, heldLoader());
    view.resize(400, 28);
    view.show();
    settle();
    ASSERT_EQ(loads.size(), 1);
    loads[0].fail();
    settle();
    EXPECT_EQ(view.envelope(), std::nullopt);
    EXPECT_FALSE(showsWaveform(view));

    auto *plain = view.findChild<QSlider *>();
    slider_input::pressKey(*plain, Qt::Key_Right);
    slider_input::pressKey(*plain, Qt::Key_End);
    // From 0 the right arrow moves one second and End goes to the duration, both written in
    // seconds.
    EXPECT_EQ(written, (QList<double> { 1.0, 12.0 }));
}

TEST_F(PlaybackWaveformTest, NoFileLoadsNothingAndADisabledViewIgnoresMoves)
{
    // The slider counts in milliseconds, so 3.2 seconds must show as 3200.
    position = 3.2;
    PlaybackWaveform view(binding(), { .duration = 12, .enabled = false }, nullptr, heldLoader());
    settle();
    EXPECT_TRUE(loads.isEmpty());
    auto *plain = view.findChild<QSlider *>();
    EXPECT_FALSE(plain->isEnabled());
    EXPECT_EQ(plain->value(), 3200);
    slider_input::pressKey(*plain, Qt::Key_Right);
    EXPECT_TRUE(written.isEmpty());

    // The owner's new position is read again with every update.
    position = 5;
    // The values carry no position: 5000 can only come from the view reading the binding again.
    view.setValues({ .duration = 12, .enabled = true });
    EXPECT_EQ(plain->value(), 5000);
    EXPECT_TRUE(plain->isEnabled());
}

TEST_F(PlaybackWaveformTest, AViewThatGoesAwayCancelsItsLoad)
{
    {
        // The inner block ends the view's life while its load is still pending.
        PlaybackWaveform view(binding(), { .audioURL = file("first"), .duration = 12 }, nullptr, heldLoader());
        settle();
    }
    ASSERT_EQ(loads.size(), 1);
    EXPECT_TRUE(loads[0].token.isCancelled());
    // Settles the load with no view left to receive it. The test passes if the events then run
    // without reaching for the destroyed view.
    loads[0].succeed(first);
    settle();
}

TEST_F(PlaybackWaveformTest, ReadsTheEnvelopeOfARealFileWithNinetySixBars)
{
    TemporaryHome home;
    std::vector<double> samples(24000 * 3);
    // Three seconds of a tone that grows from silence to about 0.5. Its period is near 126 frames
    // and a bin has 750, so each bin holds several full swings and its level follows the growth.
    for (size_t frame = 0; frame < samples.size(); ++frame)
        samples[frame] = 0.5 * std::sin(double(frame) * 0.05) * double(frame) / double(samples.size());
    waveform_files::writeInt16(home.filePath(QStringLiteral("speech.wav")), samples);

    // No loader is passed, so the view uses its own and reads the file from disk.
    PlaybackWaveform view(binding(), { .audioURL = QUrl::fromLocalFile(home.filePath(QStringLiteral("speech.wav"))),
                                       .duration = 3, .enabled = true });
    // Must hold before going on, because the lines below dereference the envelope.
    ASSERT_TRUE(runUntil([&] { return view.envelope().has_value(); }));
    EXPECT_EQ(view.envelope()->levels.size(), 96);
    EXPECT_LT(view.envelope()->levels.first(), view.envelope()->levels.last());
    EXPECT_TRUE(showsWaveform(view));
}
}
