// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecorderSessionFixture.h"

#include <QuorvantisViews/controls/MeterView.h>
#include <QuorvantisViews/recorder/CompactRecordingIndicatorView.h>
#include <QuorvantisViews/recorder/CompactRecordingView.h>
#include <QuorvantisViews/toolkit/ElidedSelectableLabel.h>

#include <QAccessible>
#include <QLabel>
#include <QToolButton>

#include <algorithm>

namespace CompactRecordingViewTest {
// The same sentence is expected as the visible notice, as its accessible name and as the session's
// error message, so a change of wording has to reach all three.
const QString kQuitWaits
    = QStringLiteral("Finish recording and wait for current work to complete before updating or quitting.");

// Drives a real bar on a session whose driver is a fake. Tests change the session or click a
// button, call `refreshed` so that the view catches up, and then read the child widgets. Calls to
// the driver are awaited with `settle`, since they do not happen within the click.
class CompactRecordingViewTest : public RecorderSessionFixture {
protected:
    // Builds the session before the bar, which is constructed on it. Compact mode is switched on
    // after the bar is shown, and the final refresh lets the view draw that state before a test
    // looks at it.
    void makeBar(const Setup &setup = {})
    {
        makeSession(setup);
        bar = std::make_unique<CompactRecordingView>(*session, context());
        bar->show();
        session->setCompact(true);
        refreshed();
    }

    // The view does not redraw within the call that changes the session, so a test that reads
    // widgets without this step may see the state before the change.
    void refreshed()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // The names of the buttons shown, left to right.
    QStringList buttons() const
    {
        QList<QToolButton *> shown;
        for (QToolButton *button : bar->findChildren<QToolButton *>()) {
            // `findChildren` also returns hidden buttons. `isVisibleTo` asks whether the button
            // would show if the bar did, so the answer does not depend on the bar itself being on
            // screen.
            if (button->isVisibleTo(bar.get()))
                shown.append(button);
        }
        // Child order is not layout order, so the buttons are sorted by their horizontal position.
        // That position is relative to the parent, which makes this the visible order for buttons
        // that share one.
        std::sort(shown.begin(), shown.end(), [](QWidget *a, QWidget *b) { return a->x() < b->x(); });
        QStringList names;
        for (QToolButton *button : shown)
            names.append(button->accessibleName());
        return names;
    }

    // Returns a reference, so it must have some button to give back. If none matches, the failure
    // is recorded and the bar's first tool button stands in, which lets the test run on; the bar
    // must therefore own at least one.
    QToolButton &button(const QString &name) const
    {
        for (QToolButton *button : bar->findChildren<QToolButton *>()) {
            if (button->accessibleName() == name && button->isVisibleTo(bar.get()))
                return *button;
        }
        ADD_FAILURE() << "no button " << name.toStdString();
        return *bar->findChild<QToolButton *>();
    }

    // These lookups search the current bar each time. Do not keep their references across
    // `makeBar`, which replaces the bar and its children.
    CompactRecordingIndicatorView &indicator() const { return *bar->findChild<CompactRecordingIndicatorView *>(); }
    MeterView &meter() const { return *bar->findChild<MeterView *>(); }
    ElidedSelectableLabel &message() const { return *bar->findChild<ElidedSelectableLabel *>(); }
    QLabel &notice() const { return *bar->findChild<QLabel *>(QStringLiteral("notice")); }
    QString elapsed() const { return bar->findChild<QLabel *>(QStringLiteral("elapsed"))->text(); }

    // `duration` of virtual time passing, the views refreshing after it.
    void pass(std::chrono::nanoseconds duration)
    {
        // Only the scheduler's clock moves, so a test can let minutes pass without waiting for
        // them.
        scheduler.advance(duration);
        refreshed();
    }

    // Leaves the phase at its default, so a test that publishes this snapshot itself sets the
    // phase first. The 83 seconds appear in the bar as 01:23.
    SessionSnapshot listening()
    {
        return SessionSnapshot { .elapsed = 83, .levels = { 0.2, 0.6, 0.4 },
                                 .liveTranscriptionState = LiveTranscriptionState::available() };
    }

    // As a member of the derived class it is destroyed before the fixture's own members, so the
    // bar goes before they do.
    std::unique_ptr<CompactRecordingView> bar;
};

TEST_F(CompactRecordingViewTest, RecordingShowsTheMeterTheMessageAndPauseBeforeStop)
{
    makeBar({ .mode = TranscriptionMode::hosted });
    EXPECT_EQ(bar->size(), QSize(540, 46));
    startRecording(listening());
    EXPECT_EQ(indicator().indicator(), CompactRecordingIndicator::recording);
    // 83 seconds are one minute and 23 seconds, both padded to two digits.
    EXPECT_EQ(elapsed(), QStringLiteral("01:23"));
    EXPECT_TRUE(meter().isVisible());
    EXPECT_EQ(meter().size(), QSize(70, 23));
    EXPECT_EQ(meter().levels(), (QList<double> { 0.2, 0.6, 0.4 }));
    EXPECT_EQ(message().text(), QStringLiteral("Listening…"));
    // A fixed message is cut at its end. Live text is cut at its start instead, as the next test
    // shows.
    EXPECT_EQ(message().elideMode(), Qt::ElideRight);
    EXPECT_EQ(buttons(), (QStringList { QStringLiteral("Pause"), QStringLiteral("Stop recording"),
                                        QStringLiteral("Expand Quorvantis") }));
    // The buttons' names are not visible as text here, so each tooltip must repeat the accessible
    // name.
    for (const QString &name : buttons())
        EXPECT_EQ(button(name).toolTip(), name);

    button(QStringLiteral("Pause")).click();
    EXPECT_TRUE(settle([&] { return callsOf(Member::pause) == 1; }));
    // Stop is offered both while recording and while paused, so this click is valid whether or not
    // the pause has taken effect.
    button(QStringLiteral("Stop recording")).click();
    EXPECT_TRUE(settle([&] { return callsOf(Member::stop) == 1; }));
}

TEST_F(CompactRecordingViewTest, ALongLiveTextKeepsItsNewestWords)
{
    makeBar();
    SessionSnapshot speaking = listening();
    speaking.liveText = QStringLiteral("Let's move the design review to Thursday afternoon, and ask Jordan to bring "
                                       "the updated mock-ups so we can go through the onboarding flow together.");
    startRecording(speaking);
    EXPECT_EQ(message().elideMode(), Qt::ElideLeft);
    EXPECT_TRUE(message().text().startsWith(u'…')) << message().text().toStdString();
    EXPECT_TRUE(message().text().endsWith(QStringLiteral("flow together."))) << message().text().toStdString();
    // Proves that the text really was shortened to fit; the checks on its two ends alone would not
    // show by how much.
    EXPECT_LT(message().text().size(), speaking.liveText.size());
    // The words cut from the bar can still be read in the tooltip, which holds the whole live
    // text.
    EXPECT_EQ(message().toolTip(), speaking.liveText);
}

// Live text comes in lines; the bar shows them on its one line, the newest words in view.
TEST_F(CompactRecordingViewTest, LiveTextInLinesShowsOnOneLine)
{
    makeBar();
    SessionSnapshot speaking = listening();
    speaking.liveText = QStringLiteral("Keep the first version simple.\nMake the next action clear.");
    startRecording(speaking);
    EXPECT_FALSE(message().text().contains(u'\n')) << message().text().toStdString();
    // The leading "e." is the end of "simple.", so this shows that the line break became a single
    // space. Only the tail is compared because the start may be elided.
    EXPECT_TRUE(message().text().endsWith(QStringLiteral("e. Make the next action clear.")))
        << message().text().toStdString();
    // Joining the lines affects only what is drawn: the label still holds the text with its line
    // break.
    EXPECT_EQ(message().fullText(), speaking.liveText);
}

TEST_F(CompactRecordingViewTest, EachPhaseShowsItsMarkAndActions)
{
    makeBar();
    const QString expand = QStringLiteral("Expand Quorvantis");
    struct Case {
        const char *name;
        // Brings the bar from the state the previous row left to this one. The rows share one
        // session and depend on their order: ready needs no step only because it comes first.
        std::function<void()> reach;
        CompactRecordingIndicator indicator;
        // Idle and paused expect an empty name, so the mark announces nothing there; progress and
        // confirmed do have names.
        QString indicatorName;
        bool showsMeter;
        QString message;
        QStringList buttons;
    };
    const Case cases[] = {
        { "ready", [] {}, CompactRecordingIndicator::idle, {}, false, QStringLiteral("Ready to record"),
          { QStringLiteral("Start recording"), expand } },
        { "starting",
          [&] {
              session->start();
              // An `ASSERT` inside a lambda leaves only the lambda, so after a failure here the
              // row's checks still run.
              ASSERT_TRUE(settle([&] { return callsOf(Member::start) == 1; }));
              refreshed();
          },
          CompactRecordingIndicator::progress, QStringLiteral("In progress"), false, QStringLiteral("Starting microphone…"),
          { expand } },
        { "paused",
          [&] {
              SessionSnapshot paused = listening();
              paused.phase = RecordingPhase::paused;
              publish(paused);
          },
          CompactRecordingIndicator::paused, {}, true, QStringLiteral("Paused"),
          { QStringLiteral("Resume"), QStringLiteral("Stop recording"), expand } },
        { "finalizing, delivered",
          [&] {
              SessionSnapshot delivered = listening();
              delivered.phase = RecordingPhase::finalizing;
              // Without this flag the finalizing phase would show progress; with it the mark and
              // the message both become "Pasted".
              delivered.deliveryConfirmed = true;
              publish(delivered);
          },
          CompactRecordingIndicator::confirmed, QStringLiteral("Pasted"), false, QStringLiteral("Pasted"), { expand } },
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        row.reach();
        EXPECT_EQ(indicator().indicator(), row.indicator);
        EXPECT_EQ(indicator().accessibleName(), row.indicatorName);
        EXPECT_EQ(meter().isVisibleTo(bar.get()), row.showsMeter);
        EXPECT_EQ(message().fullText(), row.message);
        EXPECT_EQ(buttons(), row.buttons);
    }
}

// The bar comes in front as the capture starts recording, which may be before the view has drawn
// that change: the keyboard goes to the control the session has now, stop, not to "Expand
// Quorvantis", the only one the bar showed while the microphone was starting.
TEST_F(CompactRecordingViewTest, TheKeyboardGoesToTheControlOfTheSessionAsItIsNotAsItWasLastDrawn)
{
    makeBar();
    session->start();
    ASSERT_TRUE(settle([&] { return callsOf(Member::start) == 1; }));
    refreshed();
    // Establishes that the bar drawn so far has no stop button, without which the focus check
    // below would prove nothing.
    ASSERT_EQ(buttons(), QStringList { QStringLiteral("Expand Quorvantis") });

    SessionSnapshot recording = listening();
    recording.phase = RecordingPhase::recording;
    // The event goes straight to the session and `refreshed` is deliberately not called before the
    // focus is requested, so the view has had no such chance to draw the change.
    driver->sendEvent(DriverEvent::snapshot(recording));
    // Confirms that the session took the snapshot at once, so the phase is already recording when
    // the bar looks for its control.
    ASSERT_EQ(session->snapshot(), recording);
    bar->focusRecordingControl();
    ASSERT_TRUE(bar->focusWidget());
    EXPECT_EQ(bar->focusWidget()->accessibleName(), QStringLiteral("Stop recording"));
}

TEST_F(CompactRecordingViewTest, StartIsDisabledWhileTheAccountChanges)
{
    makeBar();
    session->setIsAccountTransitioning(true);
    refreshed();
    // During a transition the bar keeps the start button in place but disabled, whereas the menu
    // drops the entry altogether.
    EXPECT_FALSE(button(QStringLiteral("Start recording")).isEnabled());
    session->setIsAccountTransitioning(false);
    refreshed();
    EXPECT_TRUE(button(QStringLiteral("Start recording")).isEnabled());
}

TEST_F(CompactRecordingViewTest, StartWithoutASpeechModelOpensTheTranscriptionSettingsInstead)
{
    makeBar({ .mode = TranscriptionMode::local, .localModelPath = {} });
    button(QStringLiteral("Start recording")).click();
    EXPECT_FALSE(session->isCompact());
    // Only the last change is compared, because entering compact mode in `makeBar` may have been
    // recorded too.
    EXPECT_EQ(compactChanges.last(), false);
    EXPECT_EQ(session->page(), ProductPage(ProductPage::settings));
    EXPECT_EQ(session->settingsPage(), SettingsPage::transcription);
    drain();
    EXPECT_EQ(callsOf(Member::start), 0);
}

TEST_F(CompactRecordingViewTest, ExpandLeavesCompactModeAndTheCaptureGoesOn)
{
    makeBar();
    // The idle round comes first and the capturing round last, so a capture is still running for
    // the checks after the loop.
    for (const bool capturing : { false, true }) {
        SCOPED_TRACE(capturing);
        if (capturing)
            startRecording(listening());
        // The previous round left compact mode, so it has to be entered again before the button
        // can be tried.
        session->setCompact(true);
        refreshed();
        compactChanges.clear();
        button(QStringLiteral("Expand Quorvantis")).click();
        EXPECT_FALSE(session->isCompact());
        EXPECT_EQ(compactChanges, QList<bool> { false });
    }
    // Gives a stop call caused by expanding the chance to arrive, since the count below must stay
    // at zero.
    drain();
    EXPECT_EQ(session->snapshot().phase, RecordingPhase::recording);
    EXPECT_EQ(callsOf(Member::stop), 0);
}

// A quit asked for while a capture runs or its transcript is being finished waits for it; the bar
// on screen says why, on lines that fit it, for as long as the quit waits: live text coming in and
// the recorder moving on do not take its place. Once the capture is done the quit goes ahead.
TEST_F(CompactRecordingViewTest, AQuitThatWaitsSaysWhyInTheBarUntilItGoesAhead)
{
    const struct {
        const char *name;
        RecordingPhase phase;
        QString message;
    } cases[] = {
        { "recording", RecordingPhase::recording, QStringLiteral("Listening…") },
        { "finishing the transcript", RecordingPhase::finalizing, QStringLiteral("Finishing transcript…") },
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        // A new driver for each row, because the finalizing row waits for exactly one stop call.
        driver = std::make_shared<FakeSessionDriver>();
        makeBar();
        startRecording(listening());
        // Kept and changed step by step, so each later publish continues the same capture with its
        // time and levels.
        SessionSnapshot now = listening();
        now.phase = RecordingPhase::recording;
        if (row.phase == RecordingPhase::finalizing) {
            session->stop();
            ASSERT_TRUE(settle([&] { return callsOf(Member::stop) == 1; }));
            now.phase = RecordingPhase::finalizing;
            publish(now);
        }
        // Checks the ordinary message first, so that the notice seen later can be put down to the
        // request to quit.
        ASSERT_EQ(message().fullText(), row.message);
        EXPECT_FALSE(notice().isVisibleTo(bar.get()));

        askToQuitWhileBusy();
        refreshed();
        ASSERT_TRUE(notice().isVisibleTo(bar.get()));
        EXPECT_EQ(notice().text(), kQuitWaits);
        // Reads the name through the accessibility interface, which is what a screen reader gets,
        // and not just the label's text.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(&notice())->text(QAccessible::Name), kQuitWaits);
        EXPECT_FALSE(message().isVisibleTo(bar.get()));
        EXPECT_FALSE(meter().isVisibleTo(bar.get()));
        // The height the wrapped text needs at the label's present width must not exceed the
        // height it has, or its last line would be cut off.
        EXPECT_LE(notice().heightForWidth(notice().width()), notice().height()) << "the sentence is cut";
        EXPECT_EQ(session->snapshot().phase, row.phase);

        // Words keep coming in while the reason is read, and the capture ends.
        now.liveText = QStringLiteral("and then the next point");
        // Together with the two minutes below, this shows that neither passing time nor new
        // snapshots remove the reason while the quit waits.
        pass(std::chrono::milliseconds(2500));
        publish(now);
        pass(std::chrono::minutes(1));
        now.phase = RecordingPhase::finalizing;
        publish(now);
        pass(std::chrono::minutes(1));
        EXPECT_TRUE(notice().isVisibleTo(bar.get())) << "the reason went while the quit still waits";
        EXPECT_EQ(session->errorMessage(), kQuitWaits);

        // A default snapshot replaces the finalizing one, so nothing is left for the quit to wait
        // for.
        publish(SessionSnapshot {});
        // Moves the clock on by one idle poll, the interval at which the coordinator looks again.
        pass(ProductUpdaterCoordinator::idlePollInterval);
        // Asks again until the answer is to quit now. The callback is empty because only the
        // direct reply matters here.
        ASSERT_TRUE(settle([&] { return updater->requestTermination([](bool) {}) == TerminationReply::now; }));
        EXPECT_FALSE(notice().isVisibleTo(bar.get()));
        EXPECT_EQ(session->errorMessage(), std::nullopt);
    }
}

// The reason goes as soon as the user dismisses it, or when another message takes its place,
// which then stays; the quit still waits, without saying so again.
TEST_F(CompactRecordingViewTest, AWaitingQuitsReasonGivesWayToTheUserAndToOtherMessages)
{
    const QString other = QStringLiteral("The text could not be copied.");
    const struct {
        const char *name;
        // Serves as both the step and the expected result: an empty value clears the message as a
        // dismissal does, and a text takes its place.
        std::optional<QString> errorAfter;
    } cases[] = {
        { "the message dismissed", std::nullopt },
        { "another message in its place", other },
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        driver = std::make_shared<FakeSessionDriver>();
        makeBar();
        startRecording(listening());
        askToQuitWhileBusy();
        refreshed();
        ASSERT_TRUE(notice().isVisibleTo(bar.get()));

        session->setErrorMessage(row.errorAfter);
        refreshed();
        EXPECT_FALSE(notice().isVisibleTo(bar.get()));
        // The ordinary message returns in both rows, even when another error is set, so the notice
        // is reserved for the waiting quit.
        EXPECT_TRUE(message().isVisibleTo(bar.get()));
        // A minute is enough for a repeated reason to show up or for the other message to be
        // cleared; neither may happen.
        pass(std::chrono::minutes(1));
        EXPECT_EQ(session->errorMessage(), row.errorAfter);
        // Removing the reason does not cancel the quit, which still waits for the capture to end.
        EXPECT_TRUE(updater->isTerminationWaiting());
    }
}
}
