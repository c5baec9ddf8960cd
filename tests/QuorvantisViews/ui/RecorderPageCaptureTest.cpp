// SPDX-License-Identifier: GPL-3.0-or-later
#include "../recorder/RecorderSessionFixture.h"

#include <QuorvantisViews/controls/ProductPlainButton.h>
#include <QuorvantisViews/recorder/RecorderPage.h>
#include <QuorvantisViews/toolkit/ProductMaterialBackground.h>

#include <tests/support/views/AccessibilityAudit.h>
#include <tests/support/views/ReferenceImages.h>
#include <tests/support/views/ViewCapture.h>

#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace RecorderPageCaptureTest {
// Captures the recorder page in the phases of a recording, at two window sizes and in light and
// dark, and audits its accessibility on the way. A state is a name, a session setup and an
// optional function that drives the session there by publishing snapshots through the fake driver.
// captureStates() builds a new driver, session and page for each state and size, so no image
// depends on the one before. The second test instead keeps one session and follows its
// confirmation dialogs from recording through finishing to a failed capture.
const QList<QSize> kSizes { { 1000, 640 }, { 800, 520 } };

// The recorder page as the main window shows it, over the content background.
class CapturedRecorderPage final : public QWidget {
public:
    CapturedRecorderPage(ProductSession &session, const ViewContext &context)
    {
        new ProductMaterialBackground(ProductMaterialBackground::Material::contentBackground, context, *this);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        page = new RecorderPage(session, context);
        layout->addWidget(page);
    }

    // Owned by this widget through its layout.
    RecorderPage *page;
};

// A snapshot with everything a running recording shows: time, microphone, levels and live text.
// The caller picks the phase, so recording and paused differ in nothing else.
SessionSnapshot capturingSnapshot(RecordingPhase phase)
{
    SessionSnapshot snapshot { .phase = phase, .elapsed = 83.4, .microphoneName = QStringLiteral("USB Podcast Microphone") };
    // The absolute value folds the wave upwards, which keeps levels between 0.15 and 0.85: index 0
    // gives 0.15 and index 3 about 0.83.
    for (int index = 0; index < 36; ++index)
        snapshot.levels.append(0.15 + 0.7 * std::abs(std::sin(index * 0.45)));
    snapshot.liveText = QStringLiteral("Let's move the design review to Thursday afternoon, and ask Jordan to bring the "
                                       "updated mock-ups so we can go through the onboarding flow together.");
    return snapshot;
}

class RecorderPageCaptureTest : public RecorderSessionFixture {
protected:
    struct State {
        QString name;
        Setup setup;
        // Brings the session there; none: as it was made.
        std::function<void()> reach;
        // When set, both sizes are compared in both appearances, so such a state needs four
        // reference images.
        bool hasReference = false;
    };

    // The assertion inside returns from this function, so one failed capture ends the remaining
    // states too; audit problems and image differences are reported and the loop goes on.
    void captureStates(const QList<State> &states)
    {
        ViewCapture capture(QStringLiteral("recorder"));
        for (const State &state : states) {
            for (const QSize size : kSizes) {
                // Gives names such as "paused-800x520", which serve the trace, the capture and the
                // reference alike.
                const QString name = QStringLiteral("%1-%2x%3").arg(state.name).arg(size.width()).arg(size.height());
                SCOPED_TRACE(name.toStdString());
                // Renewed before makeSession(), so calls from an earlier state don't count.
                // finalize() waits for exactly one stop call and would otherwise not find it in
                // later rounds.
                driver = std::make_shared<FakeSessionDriver>();
                makeSession(state.setup);
                // Made before the state is reached, so the page goes through the changes live, as
                // in the app. It ends with this round, before the next makeSession() replaces the
                // session it shows.
                CapturedRecorderPage captured(*session, context());
                // An empty std::function tests false; calling it would throw.
                if (state.reach)
                    state.reach();
                const QStringList problems = auditAccessibility(captured);
                EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
                ASSERT_TRUE(capture.capture(captured, size, name));
                if (state.hasReference) {
                    expectMatchesReference(capture.light(), QStringLiteral("recorder/%1-light").arg(name));
                    expectMatchesReference(capture.dark(), QStringLiteral("recorder/%1-dark").arg(name));
                }
            }
        }
    }

    // Goes through a real start and stop instead of only publishing the phase, so the session
    // itself has asked to stop. The finalizing snapshot follows once the driver has received that
    // call. A failed wait returns from this function alone; the caller carries on with the test
    // already marked as failed.
    void finalize(SessionSnapshot finalizing)
    {
        startRecording(capturingSnapshot(RecordingPhase::recording));
        session->stop();
        ASSERT_TRUE(settle([&] { return callsOf(Member::stop) == 1; }));
        // Overrides the phase of the caller's snapshot, so the session gets finalizing whatever
        // was passed in.
        finalizing.phase = RecordingPhase::finalizing;
        publish(finalizing);
    }
};

TEST_F(RecorderPageCaptureTest, EveryPhase)
{
    // Each entry lists name, setup, reach and hasReference in that order. An empty setup takes the
    // defaults, and a missing last value means no reference. The ten states at two sizes make
    // twenty captures.
    captureStates({
        { QStringLiteral("ready-local-without-model"), { .mode = TranscriptionMode::local, .localModelPath = {} }, {} },
        { QStringLiteral("ready-hosted"), { .mode = TranscriptionMode::hosted }, {}, true },
        { QStringLiteral("starting-microphone-access"), {},
          [this] {
              session->start();
              publish(SessionSnapshot { .phase = RecordingPhase::starting,
                                             .statusDetail = QStringLiteral("Allow microphone access to record") });
          } },
        { QStringLiteral("recording-live-text"), {},
          [this] { startRecording(capturingSnapshot(RecordingPhase::recording)); }, true },
        { QStringLiteral("recording-long-live-text"), {},
          [this] {
              SessionSnapshot longText = capturingSnapshot(RecordingPhase::recording);
              // Cleared first, so the text consists of the 200 numbered sentences alone and an
              // image shows which part of it is in view.
              longText.liveText.clear();
              for (int sentence = 1; sentence <= 200; ++sentence)
                  longText.liveText += QStringLiteral("This is sentence %1 of a long dictation. ").arg(sentence);
              startRecording(longText);
          } },
        { QStringLiteral("paused"), {},
          [this] {
              startRecording(capturingSnapshot(RecordingPhase::recording));
              // Published after a recording has started, so the page is seen changing to paused
              // with the same time, levels and text.
              publish(capturingSnapshot(RecordingPhase::paused));
          } },
        { QStringLiteral("finalizing-hosted-preview"), {},
          [this] { finalize(capturingSnapshot(RecordingPhase::finalizing)); } },
        { QStringLiteral("finalizing-confirmed"), {},
          [this] {
              SessionSnapshot confirmed = capturingSnapshot(RecordingPhase::finalizing);
              confirmed.deliveryConfirmed = true;
              finalize(confirmed);
          } },
        { QStringLiteral("failed-no-speech"), {},
          [this] {
              startRecording(capturingSnapshot(RecordingPhase::recording));
              // A new snapshot instead of a changed one: the fields not named keep their defaults,
              // so the live text and levels of the recording are gone.
              publish(SessionSnapshot { .phase = RecordingPhase::failed,
                                             .liveTranscriptionState = LiveTranscriptionState::noSpeech() });
          } },
        { QStringLiteral("unresolved-capture"), {},
          [this] {
              finalize(capturingSnapshot(RecordingPhase::finalizing));
              // Set before the failure is published, so the driver already reports the capture
              // when the session handles the failed phase.
              driver->unresolvedCapture = true;
              publish(SessionSnapshot { .phase = RecordingPhase::failed });
          },
          true },
    });
}

TEST_F(RecorderPageCaptureTest, ConfirmationsInTheirRecordingAndFinishingTexts)
{
    ViewCapture capture(QStringLiteral("recorder"));
    makeSession({});
    CapturedRecorderPage captured(*session, context());
    // Sized and shown before anything is clicked, because the dialogs are opened from this page
    // and are checked for being visible.
    captured.resize(kSizes.back());
    captured.show();
    startRecording(capturingSnapshot(RecordingPhase::recording));
    captured.page->findChild<ProductPlainButton *>(QStringLiteral("discardRecording"))->click();
    QMessageBox &dialog = captured.page->discardDialog();
    ASSERT_TRUE(dialog.isVisible());
    EXPECT_TRUE(capture.capture(dialog, dialog.size(), QStringLiteral("discard-confirmation-recording")));
    // Stops while the dialog is still open: the same dialog has to change its text from discarding
    // a recording to stopping the transcription.
    session->stop();
    ASSERT_TRUE(settle([&] { return callsOf(Member::stop) == 1; }));
    // The new text may reach the dialog through queued events, so they are delivered before the
    // text is checked and captured.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.text(), QStringLiteral("Stop transcribing?"));
    EXPECT_TRUE(capture.capture(dialog, dialog.size(), QStringLiteral("discard-confirmation-finalizing")));
    // Closes the dialog by declining it, so the session goes on to the failed capture below
    // instead of being discarded here.
    dialog.reject();

    // As in the unresolved-capture state, the flag comes before the failure, and the page then
    // offers the button that opens the recovery dialog.
    driver->unresolvedCapture = true;
    publish(SessionSnapshot { .phase = RecordingPhase::failed });
    captured.page->findChild<QPushButton *>(QStringLiteral("discardCapture"))->click();
    QMessageBox &recovery = captured.page->recoveryDialog();
    ASSERT_TRUE(recovery.isVisible());
    EXPECT_TRUE(capture.capture(recovery, recovery.size(), QStringLiteral("capture-discard-confirmation")));
}
}
