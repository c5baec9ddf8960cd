// SPDX-License-Identifier: GPL-3.0-or-later
#include "../recorder/RecorderSessionFixture.h"

#include <QuorvantisViews/recorder/CompactRecordingView.h>
#include <QuorvantisViews/toolbar/ProductToolbarActions.h>
#include <QuorvantisViews/toolbar/RecordingControlButton.h>
#include <QuorvantisViews/toolbar/RecordingControlsPopover.h>

#include <tests/support/views/AccessibilityAudit.h>
#include <tests/support/views/ReferenceImages.h>
#include <tests/support/views/ViewCapture.h>

#include <cmath>

namespace CompactRecorderCaptureTest {
// Captures the compact recorder bar, the toolbar and its recording popover in a range of session
// states, and audits the accessibility of each captured view. startState() makes a new driver and
// session and brings them to the state; the view is built after that, so it opens in the state
// instead of changing into it. States marked with a reference are also compared with stored light
// and dark images. The sample values are fixed, so repeated runs draw the same content.
const QString kLongLiveText = QStringLiteral(
    "Let's move the design review to Thursday afternoon, and ask Jordan to bring the updated mock-ups so we can go "
    "through the onboarding flow together.");

// Gives the same elapsed time and levels for each phase, so captures differ by phase and text
// alone.
SessionSnapshot capturing(RecordingPhase phase, const QString &liveText = {})
{
    SessionSnapshot snapshot { .phase = phase, .elapsed = 83.4, .liveText = liveText,
                               .liveTranscriptionState = LiveTranscriptionState::available() };
    // The absolute sine keeps the 24 levels between 0.15 and 0.85. They start at 0.15 for index 0
    // and reach about 0.83 at index 3, which gives an uneven but repeatable wave.
    for (int index = 0; index < 24; ++index)
        snapshot.levels.append(0.15 + 0.7 * std::abs(std::sin(index * 0.45)));
    return snapshot;
}

class CompactRecorderCaptureTest : public RecorderSessionFixture {
protected:
    // One row of a capture table. The name is used for the failure trace, the capture and the
    // reference image.
    struct State {
        QString name;
        // Brings the fresh session there.
        std::function<void()> reach;
        // Off by default: such a state is captured and audited but not compared with an image.
        bool hasReference = false;
    };

    // A fresh session for each state, reached through the session and the driver.
    void startState(const State &state)
    {
        // The new driver comes before the session that is to use it. It also starts with no
        // recorded calls, which lets each state wait for exactly one start or stop.
        driver = std::make_shared<FakeSessionDriver>();
        makeSession({ .mode = TranscriptionMode::hosted });
        state.reach();
    }

    // Delivers the events already queued, then handles what is pending after them, so a view is up
    // to date before it is examined.
    void refreshed()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // Goes through a real recording and stop, and waits until the driver has the stop call, before
    // the finalizing snapshot is published as the driver's reply.
    void finalize(const SessionSnapshot &finalizing)
    {
        startRecording(capturing(RecordingPhase::recording));
        session->stop();
        ASSERT_TRUE(settle([&] { return callsOf(Member::stop) == 1; }));
        publish(finalizing);
    }

    void setLibrary()
    {
        // The fixed identifiers and the empty date keep the item the same from run to run.
        RecordingItem recording { .id = QStringLiteral("recording-1"), .title = QStringLiteral("Standup notes"),
                                  .createdAt = {}, .duration = 30, .segments = {} };
        recording.segments.append({ .id = QUuid::fromString(QStringLiteral("{00000000-0000-4000-8000-000000000001}")),
                                    .text = QStringLiteral("Ship on Thursday.") });
        driver->sendEvent(DriverEvent::library({ recording }));
        // The library arrives as a driver event, so the session has it only after events have run.
        ASSERT_TRUE(settle([&] { return session->recordings().size() == 1; }));
    }

    void show(const ProductPage &page)
    {
        session->setPage(page);
        refreshed();
    }
};

TEST_F(CompactRecorderCaptureTest, TheBarInEveryPhase)
{
    // The lambdas run later, inside startState(), and so act on the session made for their own
    // state.
    const QList<State> states {
        { QStringLiteral("ready"), [] {} },
        { QStringLiteral("starting"),
          [this] {
              // Nothing is published after the start call, which leaves the session in its
              // starting state.
              session->start();
              ASSERT_TRUE(settle([&] { return callsOf(Member::start) == 1; }));
          } },
        { QStringLiteral("recording-listening"), [this] { startRecording(capturing(RecordingPhase::recording)); } },
        { QStringLiteral("recording-short-text"),
          [this] { startRecording(capturing(RecordingPhase::recording, QStringLiteral("Move the review to Thursday."))); } },
        { QStringLiteral("recording-long-text"),
          [this] { startRecording(capturing(RecordingPhase::recording, kLongLiveText)); }, true },
        { QStringLiteral("paused"),
          [this] {
              startRecording(capturing(RecordingPhase::recording));
              publish(capturing(RecordingPhase::paused));
          } },
        { QStringLiteral("finalizing-confirmed"),
          [this] {
              // The confirmation is set on the snapshot before it is published, so the bar is
              // built with delivery already confirmed.
              SessionSnapshot confirmed = capturing(RecordingPhase::finalizing, kLongLiveText);
              confirmed.deliveryConfirmed = true;
              finalize(confirmed);
          } },
        { QStringLiteral("failed"),
          [this] {
              startRecording(capturing(RecordingPhase::recording));
              // Just the phase and the reason are filled in, so the failed snapshot brings no live
              // text or levels of its own.
              publish(SessionSnapshot { .phase = RecordingPhase::failed,
                                        .statusDetail = QStringLiteral("The microphone stopped sending audio.") });
          } },
        { QStringLiteral("ready-account-transition"), [this] { session->setIsAccountTransitioning(true); } },
        // The narrowest room the reason has: both recording controls shown.
        { QStringLiteral("recording-quit-waits"),
          [this] {
              startRecording(capturing(RecordingPhase::recording, kLongLiveText));
              askToQuitWhileBusy();
          } },
        { QStringLiteral("finalizing-quit-waits"),
          [this] {
              finalize(capturing(RecordingPhase::finalizing));
              askToQuitWhileBusy();
          } },
    };
    ViewCapture capture(QStringLiteral("compact-recorder"));
    for (const State &state : states) {
        SCOPED_TRACE(state.name.toStdString());
        startState(state);
        // Lives for one pass of the loop, so it is gone before the next startState() replaces the
        // session.
        CompactRecordingView bar(*session, context());
        refreshed();
        const QStringList problems = auditAccessibility(bar);
        EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
        ASSERT_TRUE(capture.capture(bar, CompactRecordingView::barSize, state.name));
        // Only the long live text is compared with stored images here; it fills the bar with the
        // most text.
        if (state.hasReference) {
            expectMatchesReference(capture.light(), QStringLiteral("compact-recorder/%1-light").arg(state.name));
            expectMatchesReference(capture.dark(), QStringLiteral("compact-recorder/%1-dark").arg(state.name));
        }
    }
}

TEST_F(CompactRecorderCaptureTest, TheBarLeavesItsCornersTransparent)
{
    makeSession({});
    CompactRecordingView bar(*session, context());
    bar.show();
    // Starts fully transparent, so alpha 0 at a corner means that the bar painted nothing there.
    QImage image(CompactRecordingView::barSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Without the DrawWindowBackground flag, render() leaves out the window's own background,
    // which would otherwise fill the corners.
    bar.render(&image, {}, {}, QWidget::DrawChildren);
    const int right = image.width() - 1;
    const int bottom = image.height() - 1;
    // The point at (2, 2) lies outside the rounded corner too, so a corner cut by a single pixel
    // would not pass.
    for (const QPoint corner : { QPoint(0, 0), QPoint(right, 0), QPoint(0, bottom), QPoint(right, bottom), QPoint(2, 2) })
        EXPECT_EQ(qAlpha(image.pixel(corner)), 0) << corner.x() << ',' << corner.y();
    // The middle of the top and left edges must be opaque, so the bar reaches its borders; (14,
    // 14) is already inside the curve.
    for (const QPoint inside : { QPoint(image.width() / 2, 0), QPoint(0, image.height() / 2), QPoint(14, 14),
                                 QPoint(image.width() / 2, image.height() / 2) })
        EXPECT_EQ(qAlpha(image.pixel(inside)), 255) << inside.x() << ',' << inside.y();
}

TEST_F(CompactRecorderCaptureTest, TheToolbarAtEachWidth)
{
    const ProductPage transcript = ProductPage::transcriptOf(QStringLiteral("recording-1"));
    // Adds the width at which the toolbar is captured in this state.
    struct ToolbarState {
        State state;
        int width;
    };
    // The widths follow the controls shown. The transcript page adds 102 in both cases: 32 becomes
    // 134 when ready, and 142 becomes 244 while recording.
    const QList<ToolbarState> states {
        { { QStringLiteral("library-ready"), [this] { show(ProductPage::library); } }, 32 },
        { { QStringLiteral("transcript"),
            [&] {
                // The transcript page names recording-1, so that recording has to be in the
                // library before the page is opened.
                setLibrary();
                show(transcript);
            } },
          134 },
        { { QStringLiteral("library-starting"),
            [this] {
                session->start();
                ASSERT_TRUE(settle([&] { return callsOf(Member::start) == 1; }));
                show(ProductPage::library);
            } },
          142 },
        { { QStringLiteral("library-recording"),
            [this] {
                startRecording(capturing(RecordingPhase::recording));
                show(ProductPage::library);
            } },
          142 },
        { { QStringLiteral("transcript-recording"),
            [&] {
                setLibrary();
                startRecording(capturing(RecordingPhase::recording));
                show(transcript);
            },
            true },
          244 },
    };
    ViewCapture capture(QStringLiteral("toolbar-actions"));
    for (const ToolbarState &toolbarState : states) {
        const State &state = toolbarState.state;
        SCOPED_TRACE(state.name.toStdString());
        startState(state);
        ProductToolbarActions toolbar(*session, context());
        refreshed();
        const QStringList problems = auditAccessibility(toolbar);
        EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
        // The width is given by the table, not by the toolbar's own hint, while the height is the
        // toolbar's fixed one.
        ASSERT_TRUE(capture.capture(toolbar, QSize(toolbarState.width, ProductToolbarActions::fixedHeight), state.name));
        if (state.hasReference) {
            expectMatchesReference(capture.light(), QStringLiteral("toolbar-actions/%1-light").arg(state.name));
            expectMatchesReference(capture.dark(), QStringLiteral("toolbar-actions/%1-dark").arg(state.name));
        }
    }
}

TEST_F(CompactRecorderCaptureTest, ThePopoverWhileRecordingAndWhilePaused)
{
    ViewCapture capture(QStringLiteral("toolbar-actions"));
    // The paused popover is reached by recording first and publishing the pause afterwards, as in
    // a real session.
    for (const RecordingPhase phase : { RecordingPhase::recording, RecordingPhase::paused }) {
        const QString name = phase == RecordingPhase::paused ? QStringLiteral("popover-paused")
                                                             : QStringLiteral("popover-recording");
        SCOPED_TRACE(name.toStdString());
        // The lambda refers to locals of this pass; that holds because startState() runs it before
        // returning.
        startState({ name, [&] {
                        startRecording(capturing(RecordingPhase::recording));
                        if (phase == RecordingPhase::paused)
                            publish(capturing(phase));
                        show(ProductPage::library);
                    } });
        ProductToolbarActions toolbar(*session, context());
        toolbar.show();
        // The popover is opened by a click on the recording control, so the toolbar has to be
        // shown first.
        toolbar.recordingControl().click();
        RecordingControlsPopover &popover = toolbar.popover();
        ASSERT_TRUE(popover.isVisible());
        const QStringList problems = auditAccessibility(popover);
        EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
        // Captured at the size the popover took when it opened, not at a fixed one.
        ASSERT_TRUE(capture.capture(popover, popover.size(), name));
        // Closed before the toolbar that opened it is destroyed at the end of the pass.
        popover.hide();
    }
}
}
