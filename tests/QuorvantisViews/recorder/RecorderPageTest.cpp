// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecorderSessionFixture.h"

#include <QuorvantisViews/controls/MeterView.h>
#include <QuorvantisViews/controls/ProductLinkButton.h>
#include <QuorvantisViews/controls/ProductPlainButton.h>
#include <QuorvantisViews/recorder/LiveTranscriptText.h>
#include <QuorvantisViews/recorder/LiveTranscriptView.h>
#include <QuorvantisViews/recorder/MicrophoneLabel.h>
#include <QuorvantisViews/recorder/RecordButton.h>
#include <QuorvantisViews/recorder/CompactRecordingAction.h>
#include <QuorvantisViews/recorder/RecorderPage.h>
#include <QuorvantisViews/toolkit/ProductPalette.h>

#include <tests/support/views/AccessibilityAudit.h>

#include <QAbstractScrollArea>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

namespace RecorderPageTest {
// Drives a real recorder page on a session whose driver is a fake, and checks both ends: what the
// page shows for a snapshot, and which calls its controls send to the driver. A test makes the
// session, shows a page on it, publishes snapshots as the engine would, and finds the page's
// widgets by object name. Session changes reach the page through the event loop, and driver calls
// are waited for with `settle`. So the order in a test matters: act, let the page refresh or the
// call arrive, then check.
QList<double> meterLevels()
{
    QList<double> levels;
    // The levels rise from 0.1 to 0.8 (0.1 + 0.02 × 35) and no two are equal, so a meter that
    // drops, repeats or reorders one doesn't match the list.
    for (int index = 0; index < 36; ++index)
        levels.append(0.1 + 0.02 * index);
    return levels;
}

SessionSnapshot recordingSnapshot(QString liveText = QStringLiteral("Let's move the review to Thursday"))
{
    return SessionSnapshot { .phase = RecordingPhase::recording,
                             .elapsed = 65,
                             .levels = meterLevels(),
                             .liveText = std::move(liveText),
                             .microphoneName = QStringLiteral("USB Podcast Microphone") };
}

// Adds to the session fixture what is needed to show a page and look inside it. Widgets are found
// by object name, so renaming one in the page breaks these tests at run time and not when they are
// built.
class RecorderPageTest : public RecorderSessionFixture {
protected:
    std::unique_ptr<RecorderPage> showPage()
    {
        // Needs a session, so `makeSession` comes first. The page is built on that session, and
        // tests that make several keep the page local to the loop's body, so it is gone before the
        // next session is made.
        auto page = std::make_unique<RecorderPage>(*session, context());
        page->resize(800, 520);
        page->show();
        return page;
    }

    // Lets the page take in what the session announced.
    static void refreshed()
    {
        // Delivers what is already posted, then lets the event loop handle whatever that set off.
        // Tests need this after calling the session or clicking a control, while they read the
        // page directly after `publish`.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    template<typename T = QWidget>
    static T &child(const RecorderPage &page, const char *name)
    {
        // The search goes through all levels below the page and also finds hidden widgets, so a
        // found child says nothing about being on screen; `shows` answers that. A widget of that
        // name but another type counts as missing too.
        T *found = page.findChild<T *>(QString::fromLatin1(name));
        if (!found)
            throw std::runtime_error(std::string("the recorder page has no ") + name);
        return *found;
    }

    // Lets `text` grow by thirty sentences, each published while recording: more than the live
    // transcript's view shows.
    void growLiveTranscript(QString &text)
    {
        for (int line = 0; line < 30; ++line) {
            // `text` keeps growing in the caller's variable, and each snapshot carries all of it,
            // not only the new sentence. The caller can so append more and publish a text that
            // continues the last one.
            text += QStringLiteral(" Another sentence that keeps the transcript growing, line %1.").arg(line);
            publish(recordingSnapshot(text));
        }
    }

    // Whether the child `name` is on screen, its section included.
    static bool shows(const RecorderPage &page, const char *name) { return child(page, name).isVisibleTo(&page); }

    // Finds a button by its role, so the tests don't depend on the wording or the order of the
    // buttons. The first match is returned, and null when the dialog has none.
    static QAbstractButton *dialogButton(QMessageBox &dialog, QMessageBox::ButtonRole role)
    {
        for (QAbstractButton *button : dialog.buttons()) {
            if (dialog.buttonRole(button) == role)
                return button;
        }
        return nullptr;
    }

    static QStringList dialogTexts(QMessageBox &dialog)
    {
        // The order is that of `ConfirmationText`: question, discarding button, keeping button,
        // explanation. The dialog must have a button of both roles.
        return { dialog.text(), dialogButton(dialog, QMessageBox::DestructiveRole)->text(),
                 dialogButton(dialog, QMessageBox::RejectRole)->text(), dialog.informativeText() };
    }
};

TEST_F(RecorderPageTest, RecordButtonOpensTheTranscriptionSettingsForLocalModeWithoutAModel)
{
    makeSession({ .mode = TranscriptionMode::local, .localModelPath = {} });
    auto page = showPage();
    EXPECT_TRUE(shows(*page, "setUpLocalTranscription"));
    EXPECT_EQ(child<QLabel>(*page, "transcriptionLine").text(), QStringLiteral("Local transcription · On this computer"));

    // The button stays usable without a model, but the click leads to the settings with an error
    // that says why, and nothing is started.
    page->recordButton().click();
    EXPECT_EQ(session->page(), ProductPage::settings);
    EXPECT_EQ(session->settingsPage(), SettingsPage::transcription);
    EXPECT_EQ(session->errorMessage(), kSpeechModelNeeded);
    // Pending work has to finish before the count is read, or a start call still on its way would
    // be missed. `settle` can't do this, as a count of 0 is true from the first moment.
    EXPECT_TRUE(drain());
    EXPECT_EQ(callsOf(Member::start), 0);
}

// The setup button needs local mode, no model and no preview, but no account. The same row also
// says where the record button leads: a `driverStarts` of 0 means that the session asks for an
// account instead. The preview starts even without a model, and so does hosted mode, which has no
// use for one.
TEST_F(RecorderPageTest, SetUpLocalTranscriptionShowsWithOrWithoutAnAccountButNeverInThePreview)
{
    const struct {
        const char *name;
        Setup setup;
        bool shows;
        int driverStarts;
    } cases[] = {
        { "signed out", { .signedIn = false, .mode = TranscriptionMode::local, .localModelPath = {} }, true, 0 },
        { "preview", { .isPreview = true, .mode = TranscriptionMode::local, .localModelPath = {} }, false, 1 },
        { "hosted", { .mode = TranscriptionMode::hosted, .localModelPath = {} }, false, 1 },
        { "local with a model", { .mode = TranscriptionMode::local }, false, 1 },
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        // A new driver for each row, set before the session is made, so that the calls counted are
        // those of this row alone.
        driver = std::make_shared<FakeSessionDriver>();
        makeSession(entry.setup);
        auto page = showPage();
        EXPECT_EQ(shows(*page, "setUpLocalTranscription"), entry.shows);
        if (entry.shows) {
            QTest::mouseClick(&child<QPushButton>(*page, "setUpLocalTranscription"), Qt::LeftButton);
            EXPECT_EQ(session->settingsPage(), SettingsPage::transcription);
        }
        // The session asks for a sign-in itself; the button always reaches it.
        page->recordButton().click();
        if (entry.driverStarts)
            EXPECT_TRUE(settle([&] { return callsOf(Member::start) == entry.driverStarts; }));
        else
            EXPECT_EQ(accountRequests, 1);
    }
}

TEST_F(RecorderPageTest, RecordButtonStopsWhileCapturingAndIsNamedByThePhase)
{
    makeSession({});
    auto page = showPage();
    RecordButton &button = page->recordButton();
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Start recording"));
    EXPECT_EQ(button.toolTip(), QStringLiteral("Start recording"));

    button.click();
    // Nothing has been published yet: the session goes to starting by itself when asked to start,
    // and the page only has to hear of it.
    refreshed();
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Starting microphone"));
    EXPECT_FALSE(button.isEnabled());
    EXPECT_TRUE(button.showsActivity());
    // The page may already show the new phase while the call is still on its way to the driver, so
    // the call is waited for on its own. The test doesn't go on to a recording that never started.
    ASSERT_TRUE(settle([&] { return callsOf(Member::start) == 1; }));

    publish(recordingSnapshot());
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Stop recording"));
    EXPECT_TRUE(button.isEnabled());
    EXPECT_FALSE(button.showsActivity());
    button.click();
    refreshed();
    EXPECT_TRUE(settle([&] { return callsOf(Member::stop) == 1; }));
    // As with starting, no finalizing snapshot was published: stopping alone changes the phase.
    // The button is disabled until the session is done, so a second press can't send another stop.
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Finishing transcript"));
    EXPECT_FALSE(button.isEnabled());
    EXPECT_EQ(page->topSpacing(), 25);
}

// The key that started a capture stops it: the focus that left the button while the microphone
// started comes back to it, but never takes the focus from where the user moved it meanwhile.
// Meanwhile it waits on the page's control of the moment (Cancel recording, Stop transcribing),
// never on a control after the page.
TEST_F(RecorderPageTest, TheFocusComesBackToTheRecordButtonUnlessTheUserMovedIt)
{
    makeSession({});
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    // The layout gives both widgets to `window` as children, and the window deletes them when the
    // test ends.
    auto *page = new RecorderPage(*session, context());
    auto *elsewhere = new QPushButton(QStringLiteral("Elsewhere"));
    layout->addWidget(page);
    // Placed after the page in the tab order. When a focused button is disabled, Qt by itself
    // moves the focus to the next control, which could be this one; the checks below show that the
    // page keeps the focus instead.
    layout->addWidget(elsewhere);
    window.resize(800, 600);
    window.show();
    // Without an active window no widget has the keyboard focus, and the focus checks below would
    // fail for that reason alone.
    QApplication::setActiveWindow(&window);
    RecordButton &button = page->recordButton();
    button.setFocus();
    QTest::keyClick(&button, Qt::Key_Space);
    refreshed();
    ASSERT_EQ(button.phase(), RecordingPhase::starting);
    // The record button is disabled while starting and can't hold the focus, so it waits on the
    // one control that makes sense now.
    EXPECT_EQ(QApplication::focusWidget(), &child(*page, "cancelRecording"));
    ASSERT_TRUE(settle([&] { return callsOf(Member::start) == 1; }));
    publish(recordingSnapshot());
    EXPECT_TRUE(button.hasFocus());

    QTest::keyClick(&button, Qt::Key_Space);
    refreshed();
    ASSERT_TRUE(settle([&] { return callsOf(Member::stop) == 1; }));
    ASSERT_EQ(button.phase(), RecordingPhase::finalizing);
    EXPECT_EQ(QApplication::focusWidget(), &child(*page, "stopTranscribing"));
    // Moving the focus by hand ends the page's claim to it. The empty snapshot then enables the
    // record button again, the moment at which the page would otherwise take the focus back.
    elsewhere->setFocus();
    publish(SessionSnapshot {});
    EXPECT_TRUE(button.isEnabled());
    EXPECT_TRUE(elsewhere->hasFocus());
}

// The status and the hint read the same detail in different ways. The status trims it and keeps
// its letters as they are, while the hint only asks whether it requests access. So "allow
// MICROPHONE ACCESS" appears unchanged and still brings up the hint.
TEST_F(RecorderPageTest, StartingShowsTheMicrophoneHintOnlyWhenAccessIsAskedFor)
{
    const struct {
        std::optional<QString> detail;
        QString status;
        bool hint;
    } cases[] = {
        { QStringLiteral("  Allow microphone access to record "), QStringLiteral("Allow microphone access to record"), true },
        { QStringLiteral("allow MICROPHONE ACCESS"), QStringLiteral("allow MICROPHONE ACCESS"), true },
        { QStringLiteral("Opening the microphone"), QStringLiteral("Opening the microphone"), false },
        { std::nullopt, QStringLiteral("Starting microphone…"), false },
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.status.toStdString());
        driver = std::make_shared<FakeSessionDriver>();
        makeSession({});
        auto page = showPage();
        session->start();
        // Starting is published after the session's own start to give it a detail, which the
        // session alone doesn't have at this point.
        publish(SessionSnapshot { .phase = RecordingPhase::starting, .statusDetail = entry.detail });
        EXPECT_EQ(page->status(), entry.status);
        EXPECT_EQ(shows(*page, "microphoneHint"), entry.hint);
        EXPECT_TRUE(shows(*page, "cancelRecording"));
        EXPECT_TRUE(shows(*page, "idleSection"));
        // No time has been recorded while starting, so the clock stays at zero.
        EXPECT_EQ(page->elapsedText(), QStringLiteral("00:00"));
        if (entry.hint) {
            const QLabel *hint = child(*page, "microphoneHint").findChild<QLabel *>();
            EXPECT_EQ(hint->text(), QStringLiteral("Allow microphone access in your desktop’s privacy settings to continue."));
            // The opener is shared by all rows, so the pages recorded for an earlier row have to
            // go first. With `opens` off, the click still asks for the privacy page, and the
            // session gets no error message from it.
            settingsOpener.opened.clear();
            settingsOpener.opens = false;
            QTest::mouseClick(&child<ProductLinkButton>(*page, "openMicrophonePrivacySettings"), Qt::LeftButton);
            EXPECT_EQ(settingsOpener.opened, QList { DesktopSettingsOpener::Page::microphonePrivacy });
            EXPECT_EQ(session->errorMessage(), std::nullopt);
        }
        // The audit's findings are joined into the failure message, one on each line. It runs in
        // every row because each detail shows a different set of widgets.
        EXPECT_TRUE(auditAccessibility(*page).isEmpty()) << auditAccessibility(*page).join(u'\n').toStdString();
    }
}

TEST_F(RecorderPageTest, CapturingShowsTheMeterPauseOrResumeMicrophoneAndLiveTranscript)
{
    makeSession({});
    auto page = showPage();
    startRecording(recordingSnapshot());

    // The same widget is read again after the pause, so the second color check shows that the
    // meter follows the phase and isn't only set once when the page is made.
    const MeterView &meter = child<MeterView>(*page, "meter");
    EXPECT_EQ(meter.size(), QSize(178, 32));
    EXPECT_EQ(meter.levels(), meterLevels());
    EXPECT_EQ(meter.color(), semanticColor(SemanticColor::red, *page));
    EXPECT_EQ(page->status(), QStringLiteral("Recording"));
    EXPECT_TRUE(shows(*page, "recordingDot"));
    EXPECT_EQ(child(*page, "recordingDot").size(), QSize(6, 6));
    EXPECT_EQ(child<MicrophoneLabel>(*page, "capturingMicrophone").name(), QStringLiteral("USB Podcast Microphone"));
    EXPECT_EQ(child<LiveTranscriptText>(*page, "liveTranscriptText").transcript(),
              QStringLiteral("Let's move the review to Thursday"));
    EXPECT_EQ(page->elapsedText(), QStringLiteral("01:05"));
    EXPECT_FALSE(shows(*page, "idleSection"));
    EXPECT_TRUE(auditAccessibility(*page).isEmpty()) << auditAccessibility(*page).join(u'\n').toStdString();

    auto &pauseResume = child<ProductPlainButton>(*page, "pauseResume");
    EXPECT_EQ(pauseResume.text(), QStringLiteral("Pause"));
    QTest::mouseClick(&pauseResume, Qt::LeftButton);
    // A click on Pause only sends the call. The button's text, the status and the dot change with
    // the snapshot that the driver answers with, published below by hand.
    ASSERT_TRUE(settle([&] { return callsOf(Member::pause) == 1; }));
    // The live text has to be empty here, because text that was heard would win over "Recording
    // paused." in the transcript.
    SessionSnapshot paused = recordingSnapshot(QString());
    paused.phase = RecordingPhase::paused;
    publish(paused);
    EXPECT_EQ(pauseResume.text(), QStringLiteral("Resume"));
    EXPECT_EQ(page->status(), QStringLiteral("Paused"));
    EXPECT_FALSE(shows(*page, "recordingDot"));
    EXPECT_EQ(meter.color(), semanticColor(SemanticColor::secondary, *page));
    EXPECT_EQ(child<LiveTranscriptText>(*page, "liveTranscriptText").transcript(), QStringLiteral("Recording paused."));
    QTest::mouseClick(&pauseResume, Qt::LeftButton);
    EXPECT_TRUE(settle([&] { return callsOf(Member::resume) == 1; }));
}

// In the smallest window (800 × 520 beside the 220 px sidebar and its hairline, under the notice
// area's 12 px) nothing scrolls while recording: the live transcript gives up height, and "Discard
// recording" stays in view; in the default window the transcript keeps its 128 px.
TEST_F(RecorderPageTest, AtTheSmallestSizeDiscardRecordingStaysInView)
{
    makeSession({});
    auto page = showPage();
    // 400 letters without a space, so the transcript has one long word to break and much more text
    // than a single line holds.
    startRecording(recordingSnapshot(QString(400, u'w')));
    const auto discardInView = [&] {
        // A resize lays out the page through events, so they are handled before positions are
        // read. The button's rectangle is then mapped into the page's coordinates, and a single
        // pixel outside the page fails the check.
        refreshed();
        const QWidget &discard = child(*page, "discardRecording");
        const QRect shown(discard.mapTo(page.get(), QPoint()), discard.size());
        return page->rect().contains(shown);
    };
    // 800 less the 220 px sidebar and its 1 px hairline is 579, and 520 less the 12 px notice area
    // is 508. If either part of the window changes its size, these numbers have to follow.
    page->resize(579, 508);
    EXPECT_TRUE(discardInView()) << "Discard recording below the fold";
    EXPECT_GE(child(*page, "liveTranscript").height(), LiveTranscriptView::shortestTextHeight);

    // The same sums for the default window: 779 + 221 is 1000 wide and 628 + 12 is 640 high. Here
    // there is room enough, so the text view must have its full height and not merely the shortest
    // allowed.
    page->resize(779, 628);
    EXPECT_TRUE(discardInView());
    const auto *textView = child<LiveTranscriptView>(*page, "liveTranscript").findChild<QAbstractScrollArea *>();
    ASSERT_NE(textView, nullptr);
    EXPECT_EQ(textView->height(), LiveTranscriptView::textHeight);
}

TEST_F(RecorderPageTest, AHostedLimitShowsInTheLiveTranscriptAndTheStatusRow)
{
    makeSession({});
    auto page = showPage();
    SessionSnapshot limited = recordingSnapshot(QString());
    // The live text is empty on purpose: with some text the transcript would show that, and only
    // the status row would name the limit.
    limited.liveTranscriptionState = LiveTranscriptionState::hostedLimit(600);
    startRecording(limited);
    const QString limit = QStringLiteral("Hosted limit reached. Finishing and saving your audio…");
    EXPECT_EQ(page->status(), limit);
    EXPECT_EQ(child<LiveTranscriptText>(*page, "liveTranscriptText").transcript(), limit);
}

// The preview shows only when there is live text, and "Stop transcribing" goes away once the
// delivery is confirmed. The last row is the exception: with transcription unavailable the button
// is there although the delivery is confirmed.
TEST_F(RecorderPageTest, FinalizingShowsTheMessagePreviewAndStopTranscribing)
{
    const struct {
        const char *name;
        TranscriptionMode mode;
        QString liveText;
        bool confirmed;
        LiveTranscriptionState live;
        QString message;
        bool stopTranscribing;
    } cases[] = {
        { "hosted with live text", TranscriptionMode::hosted, QStringLiteral("Notes"), false,
          LiveTranscriptionState::available(), QStringLiteral("Recording stopped. Waiting for the final transcript."), true },
        { "local without live text", TranscriptionMode::local, QString(), false, LiveTranscriptionState::available(),
          QStringLiteral("Recording stopped. Finishing the transcript on this computer."), true },
        { "confirmed", TranscriptionMode::hosted, QStringLiteral("Notes"), true, LiveTranscriptionState::available(),
          QStringLiteral("Recording stopped. Waiting for the final transcript."), false },
        { "confirmed but unavailable", TranscriptionMode::hosted, QString(), true, LiveTranscriptionState::unavailable(),
          QStringLiteral("Transcription unavailable. Recording has stopped."), true },
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        driver = std::make_shared<FakeSessionDriver>();
        makeSession({ .mode = entry.mode });
        auto page = showPage();
        startRecording(recordingSnapshot());
        // This snapshot replaces the recording's text and doesn't add to it. In the row without
        // live text the preview is therefore hidden, though words were shown while recording.
        publish(SessionSnapshot { .phase = RecordingPhase::finalizing,
                                  .elapsed = 59.9,
                                  .liveText = entry.liveText,
                                  .liveTranscriptionState = entry.live,
                                  .deliveryConfirmed = entry.confirmed });
        EXPECT_EQ(child<QLabel>(*page, "finalizingMessage").text(), entry.message);
        EXPECT_EQ(shows(*page, "transcriptPreview"), !entry.liveText.isEmpty());
        EXPECT_EQ(shows(*page, "stopTranscribing"), entry.stopTranscribing);
        EXPECT_FALSE(shows(*page, "capturingSection"));
        // The 59.9 seconds are cut to whole ones. Rounding would show "01:00", a second that
        // hasn't passed yet.
        EXPECT_EQ(page->elapsedText(), QStringLiteral("00:59"));
        EXPECT_TRUE(auditAccessibility(*page).isEmpty()) << auditAccessibility(*page).join(u'\n').toStdString();
    }
}

TEST_F(RecorderPageTest, FailedWithoutSpeechShowsTheIdleSectionFromTheTop)
{
    makeSession({});
    auto page = showPage();
    startRecording(recordingSnapshot());
    publish(SessionSnapshot { .phase = RecordingPhase::failed,
                              .elapsed = 3725,
                              .liveTranscriptionState = LiveTranscriptionState::noSpeech() });
    EXPECT_EQ(page->status(), QStringLiteral("No speech detected"));
    // The snapshot still carries 3725 seconds, but a failed session is back in the idle section,
    // where the clock starts from zero.
    EXPECT_EQ(page->elapsedText(), QStringLiteral("00:00"));
    EXPECT_EQ(page->topSpacing(), 70);
    EXPECT_TRUE(shows(*page, "idleSection"));
    EXPECT_FALSE(shows(*page, "cancelRecording"));

    publish(SessionSnapshot { .phase = RecordingPhase::paused, .elapsed = 3725 });
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds. From an hour on the clock has a third
    // part, and the hour has no leading zero. The time counts again because a paused session is
    // still a capture.
    EXPECT_EQ(page->elapsedText(), QStringLiteral("1:02:05"));
}

TEST_F(RecorderPageTest, DiscardConfirmationKeepsOnlyTheGenerationItWasAskedFor)
{
    makeSession({});
    auto page = showPage();
    startRecording(recordingSnapshot());
    // The page uses one dialog for every question in this test, so the reference stays good while
    // its texts change between "Discard recording" and "Stop transcribing".
    QMessageBox &dialog = page->discardDialog();

    // Kept: nothing is called, the generation is cleared.
    QTest::mouseClick(&child<ProductPlainButton>(*page, "discardRecording"), Qt::LeftButton);
    ASSERT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialogTexts(dialog),
              (QStringList { QStringLiteral("Discard this recording?"), QStringLiteral("Discard recording"),
                             QStringLiteral("Keep recording"),
                             QStringLiteral("The current audio and unsaved transcript will be removed.") }));
    // The page remembers the generation at the moment the question is asked, and confirming uses
    // that number and not the current one. This is what keeps an answer from hitting a recording
    // that it wasn't about.
    EXPECT_EQ(page->discardGeneration(), session->recordingControlGeneration());
    dialogButton(dialog, QMessageBox::RejectRole)->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(page->discardGeneration(), std::nullopt);

    // Stopped by another control while open: the texts follow, and the old generation discards nothing.
    QTest::mouseClick(&child<ProductPlainButton>(*page, "discardRecording"), Qt::LeftButton);
    // Called on the session and not by a click, because the open dialog is modal and blocks the
    // page's own controls for the user.
    session->stop();
    refreshed();
    ASSERT_TRUE(settle([&] { return callsOf(Member::stop) == 1; }));
    EXPECT_EQ(dialogTexts(dialog),
              (QStringList { QStringLiteral("Stop transcribing?"), QStringLiteral("Stop transcribing"),
                             QStringLiteral("Keep transcribing"),
                             QStringLiteral("Transcription will stop. Saved audio stays in Library so you can try again.") }));
    // The answer comes for a recording that has moved on since the question. The page forgets its
    // generation all the same, so the next question starts anew.
    dialogButton(dialog, QMessageBox::DestructiveRole)->click();
    EXPECT_EQ(page->discardGeneration(), std::nullopt);
    EXPECT_TRUE(drain());
    EXPECT_EQ(callsOf(Member::discard), 0);

    // "Stop transcribing" asked for now discards.
    QTest::mouseClick(&child<ProductPlainButton>(*page, "stopTranscribing"), Qt::LeftButton);
    // Opened after the stop, the dialog took the current generation, so this time the same button
    // reaches the driver. The count of 1 also shows that the earlier answer never arrived late.
    dialogButton(dialog, QMessageBox::DestructiveRole)->click();
    EXPECT_TRUE(settle([&] { return callsOf(Member::discard) == 1; }));
}

TEST_F(RecorderPageTest, EscapeClosesTheConfirmationWithoutACall)
{
    makeSession({});
    auto page = showPage();
    startRecording(recordingSnapshot());
    QTest::mouseClick(&child<ProductPlainButton>(*page, "discardRecording"), Qt::LeftButton);
    QMessageBox &dialog = page->discardDialog();
    ASSERT_TRUE(dialog.isVisible());
    // Escape has to count as keeping: the generation is cleared as by the "Keep recording" button.
    // If it stayed set, the page would still hold a question nobody can answer.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(page->discardGeneration(), std::nullopt);
    EXPECT_TRUE(drain());
    EXPECT_EQ(callsOf(Member::discard), 0);
}

TEST_F(RecorderPageTest, AnUnresolvedCaptureCanBeSavedAgainOrDiscarded)
{
    makeSession({});
    auto page = showPage();
    startRecording(recordingSnapshot());
    session->stop();
    ASSERT_TRUE(settle([&] { return callsOf(Member::stop) == 1; }));
    // Set before the failed snapshot goes out, so that the capture is already unresolved when the
    // page takes in the new phase.
    driver->unresolvedCapture = true;
    publish(SessionSnapshot { .phase = RecordingPhase::failed });
    ASSERT_TRUE(shows(*page, "recovery"));
    EXPECT_TRUE(child(*page, "recovery").findChild<QLabel *>()->text().startsWith(
        QStringLiteral("This capture needs attention before you can quit or change accounts.")));
    EXPECT_TRUE(auditAccessibility(*page).isEmpty()) << auditAccessibility(*page).join(u'\n').toStdString();

    // Saving again asks no question, as it removes nothing. Discarding does, in the dialog that
    // opens below.
    QTest::mouseClick(&child<QPushButton>(*page, "retrySaving"), Qt::LeftButton);
    EXPECT_TRUE(settle([&] { return callsOf(Member::retryCaptureSaving) == 1; }));

    QTest::mouseClick(&child<QPushButton>(*page, "discardCapture"), Qt::LeftButton);
    // A second dialog with a generation of its own, apart from the one for discarding a recording.
    // The confirmed answer also goes to another driver call, `discardCaptureRecovery` and not
    // `discard`.
    QMessageBox &dialog = page->recoveryDialog();
    ASSERT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialogTexts(dialog),
              (QStringList { QStringLiteral("Discard this capture?"), QStringLiteral("Discard capture"),
                             QStringLiteral("Keep capture"),
                             QStringLiteral("Audio that could not be saved will be removed. Any recording already saved in "
                                            "Library, including its audio, will remain.") }));
    EXPECT_EQ(page->recoveryDiscardGeneration(), session->recordingControlGeneration());
    dialogButton(dialog, QMessageBox::DestructiveRole)->click();
    EXPECT_EQ(page->recoveryDiscardGeneration(), std::nullopt);
    EXPECT_TRUE(settle([&] { return callsOf(Member::discardCaptureRecovery) == 1; }));
}

TEST_F(RecorderPageTest, FooterFollowsMinimizeOnStart)
{
    makeSession({});
    auto page = showPage();
    // Both values are set, so whichever one is the default, the footer has to change at least once
    // while the page is open.
    for (const bool minimizes : { true, false }) {
        ProductPreferences preferences = session->preferences();
        preferences.minimizeOnStart = minimizes;
        session->setPreferences(preferences);
        refreshed();
        EXPECT_EQ(child<QLabel>(*page, "footer").text(),
                  minimizes ? QStringLiteral("Recording minimizes the app so you can keep working.")
                            : QStringLiteral("Your recording stays here while you work."));
    }
}

TEST_F(RecorderPageTest, LiveTranscriptFollowsItsEndUntilTheUserScrollsAway)
{
    makeSession({});
    auto page = showPage();
    QString text = QStringLiteral("First words.");
    startRecording(recordingSnapshot(text));
    const LiveTranscriptView &view = child<LiveTranscriptView>(*page, "liveTranscript");
    QScrollBar &bar = view.scrollBar();
    growLiveTranscript(text);
    // Without something to scroll, value and maximum would both be 0 and every check below would
    // pass without showing anything.
    ASSERT_GT(bar.maximum(), 0);
    EXPECT_EQ(bar.value(), bar.maximum());

    // Moving the bar off its end counts as the user scrolling away, and growing text may then no
    // longer move the view. Moving it back to the maximum is all it takes to follow again; there
    // is no separate switch.
    bar.setValue(0);
    text += QStringLiteral(" And more.");
    publish(recordingSnapshot(text));
    EXPECT_EQ(bar.value(), 0);
    EXPECT_FALSE(view.followsEnd());

    bar.setValue(bar.maximum());
    text += QStringLiteral(" Back at the end, following again as the text grows once more.");
    publish(recordingSnapshot(text));
    EXPECT_EQ(bar.value(), bar.maximum());
}

// The keyboard's way in: Tab from the control before it puts the focus on the text, and the view
// still follows the end as the text grows.
TEST_F(RecorderPageTest, TabbingIntoTheLiveTranscriptKeepsFollowingItsEnd)
{
    makeSession({});
    auto page = showPage();
    // Tab moves the focus only in an active window.
    QApplication::setActiveWindow(page.get());
    QString text = QStringLiteral("First words.");
    startRecording(recordingSnapshot(text));
    const LiveTranscriptView &view = child<LiveTranscriptView>(*page, "liveTranscript");
    QScrollBar &bar = view.scrollBar();
    growLiveTranscript(text);
    ASSERT_EQ(bar.value(), bar.maximum());
    QWidget &liveText = view.transcriptText();
    QWidget *before = liveText.previousInFocusChain();
    // The focus chain also holds widgets that Tab skips, such as labels and containers. The walk
    // goes back over them to a control from which a single Tab can lead to the text.
    while (before && !(before->focusPolicy() & Qt::TabFocus))
        before = before->previousInFocusChain();
    ASSERT_NE(before, nullptr);
    before->setFocus(Qt::TabFocusReason);
    // The key is sent to the control before the text instead of focusing the text directly,
    // because a scroll area may move to bring a child into view when Tab reaches it. Such a move
    // would look like the user scrolling away and would end the following.
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_TRUE(liveText.hasFocus()) << QApplication::focusWidget()->metaObject()->className();
    // The text grows once more after the focus came in, since a view that had stopped following
    // would show it only now, by staying where it was.
    text += QStringLiteral(" More words after the focus came in, and then some.");
    publish(recordingSnapshot(text));
    EXPECT_EQ(bar.value(), bar.maximum());
    EXPECT_TRUE(view.followsEnd());
}
}
