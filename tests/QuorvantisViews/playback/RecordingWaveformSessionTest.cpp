// SPDX-License-Identifier: GPL-3.0-or-later
// The waveform over a real session with the scripted driver and a fake player: the file the
// session plays is read, drawn, and sought by dragging.
#include "../DeterministicViewFixture.h"
#include "SliderInput.h"

#include <QuorvantisViews/playback/PlaybackWaveform.h>
#include <QuorvantisViews/playback/WaveformSlider.h>

#include <tests/support/EventLoop.h>
#include <tests/support/views/AccessibilityAudit.h>
#include <tests/support/views/RecordingWaveformView.h>
#include <tests/support/views/SessionScenario.h>

#include <QSlider>

namespace recording_waveform_session_test {

class RecordingWaveformSession : public DeterministicViewFixture {
protected:
    // The view of `recording`, laid out with a 400 px slider, once its envelope is read.
    std::unique_ptr<RecordingWaveformView> viewOf(const QString &recording)
    {
        auto view = std::make_unique<RecordingWaveformView>(scenario.session(), recording);
        view->resize(424, 52);
        view->show();
        EXPECT_TRUE(runUntil([&] { return view->waveform().envelope().has_value(); }));
        QCoreApplication::processEvents();
        return view;
    }

    SessionScenario scenario { QStringLiteral("playback-waveform") };
};

TEST_F(RecordingWaveformSession, ThePlayedRecordingShowsAnEnabledWaveformThatSeeksWhenDragged)
{
    const auto view = viewOf(SessionScenario::kPlayedRecording);
    auto *slider = view->findChild<WaveformSlider *>();
    ASSERT_NE(slider, nullptr);
    EXPECT_TRUE(slider->isVisible());
    EXPECT_TRUE(slider->isEnabled());
    EXPECT_EQ(slider->cell().levels.size(), 96);
    EXPECT_EQ(slider->value(), 3200);
    EXPECT_EQ(slider->width(), 400);

    // The knob's centre follows the pointer: the middle of 12 seconds, then past the end.
    slider_input::mouse(*slider, QEvent::MouseButtonPress, QPoint(200, 14));
    EXPECT_DOUBLE_EQ(scenario.session().playbackTime(), 6.0);
    slider_input::mouse(*slider, QEvent::MouseMove, QPoint(520, 14));
    slider_input::mouse(*slider, QEvent::MouseButtonRelease, QPoint(520, 14));
    EXPECT_DOUBLE_EQ(scenario.session().playbackTime(), 12.0);
    EXPECT_TRUE(runUntil([&] { return slider->value() == 12000; }));
}

TEST_F(RecordingWaveformSession, AnotherRecordingsWaveformStaysDisabledAtTheStart)
{
    const auto view = viewOf(SessionScenario::kUnplayedRecording);
    auto *slider = view->findChild<WaveformSlider *>();
    ASSERT_NE(slider, nullptr);
    EXPECT_FALSE(slider->isEnabled());
    EXPECT_EQ(slider->value(), 0);
    EXPECT_EQ(slider->maximum(), 24000);
    EXPECT_EQ(slider->cell().levels.size(), 96);
    slider_input::click(*slider, QPoint(200, 14));
    EXPECT_DOUBLE_EQ(scenario.session().playbackTime(), 3.2);
}

TEST_F(RecordingWaveformSession, TheAuditPassesOnBothSliders)
{
    // Without a file the plain slider stays.
    PlaybackWaveform plain({ [] { return 3.2; }, [](double) {} }, { .duration = 12, .enabled = true });
    EXPECT_EQ(auditAccessibility(plain), QStringList());
    EXPECT_FALSE(plain.findChild<QSlider *>()->isHidden());

    const auto waveform = viewOf(SessionScenario::kPlayedRecording);
    EXPECT_FALSE(waveform->findChild<WaveformSlider *>()->isHidden());
    EXPECT_EQ(auditAccessibility(*waveform), QStringList());
}
}
