// SPDX-License-Identifier: GPL-3.0-or-later
#include "../recorder/RecorderSessionFixture.h"

#include <QuorvantisViews/library/RecordingActionMenu.h>
#include <QuorvantisViews/library/RecordingActions.h>
#include <QuorvantisViews/toolbar/ProductToolbarActions.h>
#include <QuorvantisViews/toolbar/RecordingControlButton.h>
#include <QuorvantisViews/toolbar/RecordingControlsPopover.h>

#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace ProductToolbarActionsTest {
// Drives the toolbar's actions through a real session whose driver is a test double, and checks
// what they show and what their clicks cause. Static rules for width, visibility and look are
// tested first, without a session. The fixture tests then change the library, page or capture
// phase, let the toolbar's refresh run, and read widths, items, popover state and the calls that
// reached the driver. That order matters: the session changes at once or after an event, but the
// widgets follow only when the refresh has run.
const QString kListed = QStringLiteral("recording-1");

// An empty text leaves the recording without segments, which stands for one that has no transcript
// to copy or export. Each call draws a new segment id, so keep the returned item when a later
// comparison needs the same recording.
RecordingItem toolbarRecording(const QString &id, const QString &text)
{
    RecordingItem recording {
        .id = id, .title = QStringLiteral("Standup notes"), .createdAt = {}, .duration = 30, .segments = {}
    };
    if (!text.isEmpty())
        recording.segments.append({ .id = QUuid::createUuid(), .text = text });
    return recording;
}

TEST(ProductToolbarWidth, AddsTheTranscriptItemsAndTheRecordingControl)
{
    struct Case {
        bool hasTranscript;
        bool showsRecordingControls;
        int width;
    };
    // The widths add up: 32 for the bare toolbar, 102 more for the transcript items and 110 more
    // for the recording control, so both together give 32 + 102 + 110 = 244.
    for (const Case &row : { Case { false, false, 32 }, Case { true, false, 134 }, Case { false, true, 142 },
                             Case { true, true, 244 } })
        EXPECT_EQ(ProductToolbarActions::width(row.hasTranscript, row.showsRecordingControls), row.width)
            << row.hasTranscript << row.showsRecordingControls;
}

TEST(ProductToolbarWidth, ShowsTheRecordingControlWhileBusyAwayFromTheRecorder)
{
    for (const ProductPage &page : { ProductPage(ProductPage::library), ProductPage(ProductPage::history),
                                     ProductPage::transcriptOf(kListed), ProductPage(ProductPage::settings),
                                     ProductPage(ProductPage::help) }) {
        EXPECT_TRUE(ProductToolbarActions::showsRecordingControls(page, true)) << page.value();
        EXPECT_FALSE(ProductToolbarActions::showsRecordingControls(page, false)) << page.value();
    }
    // The recorder page is the exception: the control stays away there even while a capture is
    // busy.
    EXPECT_FALSE(ProductToolbarActions::showsRecordingControls(ProductPage::recorder, true));
}

TEST(RecordingControlLook, FollowsThePhase)
{
    using Look = RecordingControlButton::Look;
    struct Case {
        RecordingPhase phase;
        Look look;
    };
    // Both hourglass phases are disabled, since there is nothing to pause or stop before the
    // capture runs or once it is finishing. Recording and paused share the red color and differ in
    // glyph and help.
    const Case cases[] = {
        { RecordingPhase::starting,
          { QStringLiteral("hourglass"), SemanticColor::secondary, QStringLiteral("Starting recording"), false } },
        { RecordingPhase::recording,
          { QStringLiteral("record.circle.fill"), SemanticColor::red, QStringLiteral("Pause or stop recording"), true } },
        { RecordingPhase::paused,
          { QStringLiteral("pause.fill"), SemanticColor::red, QStringLiteral("Resume or stop recording"), true } },
        { RecordingPhase::finalizing,
          { QStringLiteral("hourglass"), SemanticColor::secondary, QStringLiteral("Finishing recording"), false } },
    };
    for (const Case &row : cases) {
        const Look look = RecordingControlButton::look(SessionSnapshot { .phase = row.phase });
        EXPECT_EQ(look.glyph, row.look.glyph) << int(row.phase);
        EXPECT_EQ(look.glyphColor, row.look.glyphColor) << int(row.phase);
        EXPECT_EQ(look.help, row.look.help) << int(row.phase);
        EXPECT_EQ(look.enabled, row.look.enabled) << int(row.phase);
    }
}

// Puts a toolbar on top of the session fixture. Helpers that use ASSERT leave only themselves when
// they fail, not the test that called them, so the test runs on after such a failure.
class ProductToolbarActionsTest : public RecorderSessionFixture {
protected:
    void SetUp() override
    {
        makeSession({});
        // Starting leaves the window as it is: compact mode is a step of its own here.
        ProductPreferences preferences = session->preferences();
        preferences.minimizeOnStart = false;
        session->setPreferences(preferences);
        session->onCompactChanged = [this](bool compact) { compactChanges.append(compact); };
        // The session must exist by now because the toolbar is built on a reference to it. The
        // area is the toolbar's parent and has to be shown, or isVisible() would be false for
        // everything inside it.
        toolbar = std::make_unique<ProductToolbarActions>(*session, context(), &toolbarArea);
        toolbarArea.show();
    }

    // Waits until the session holds the recordings but does not run the toolbar's refresh, so
    // tests call showPage() afterwards before they read widgets.
    void setLibrary(const QList<RecordingItem> &recordings)
    {
        driver->sendEvent(DriverEvent::library(recordings));
        ASSERT_TRUE(settle([&] { return session->recordings() == recordings; }));
    }

    // Runs the refresh the session's announcements asked for.
    void refreshed()
    {
        // Delivers what is already posted, then handles other pending events. Neither call waits
        // for something still to come, so a change sent through the driver needs settle() first.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    void showPage(const ProductPage &page)
    {
        session->setPage(page);
        refreshed();
    }

    QToolButton &button(const char *name) const
    {
        auto *found = toolbar->findChild<QToolButton *>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return *found;
    }

    // The accessible names of the items shown, left to right.
    QStringList shownItems() const
    {
        QList<QWidget *> items;
        // The casts give the list one element type. The menu button is held by pointer and checked
        // for null below, while the other items come as references.
        for (QWidget *item : { static_cast<QWidget *>(&button("copyTranscript")),
                               static_cast<QWidget *>(&button("exportTranscript")),
                               static_cast<QWidget *>(&toolbar->recordingControl()),
                               static_cast<QWidget *>(&button("minimizeToBar")),
                               static_cast<QWidget *>(toolbar->recordingActions()) }) {
            // isVisibleTo() asks whether the item would show if the toolbar did, so the answer
            // does not depend on the window around it.
            if (item && item->isVisibleTo(toolbar.get()))
                items.append(item);
        }
        // Sorting by x makes the result follow the layout on screen and not the order in the list
        // above.
        std::sort(items.begin(), items.end(), [](QWidget *a, QWidget *b) { return a->x() < b->x(); });
        QStringList names;
        for (QWidget *item : items)
            names.append(item == toolbar->recordingActions() ? QStringLiteral("menu") : item->accessibleName());
        return names;
    }

    // Needs a phase in which the control is enabled, recording or paused, and a page that shows
    // it: click() does nothing on a disabled button.
    void openPopover()
    {
        toolbar->recordingControl().click();
        ASSERT_TRUE(toolbar->recordingControlsPresented());
        ASSERT_TRUE(toolbar->popover().isVisible());
    }

    // The toolbar's own flag and the widget's visibility are checked apart, so the two cannot
    // drift from each other unnoticed.
    void expectPopoverClosed()
    {
        EXPECT_FALSE(toolbar->recordingControlsPresented());
        EXPECT_FALSE(toolbar->popover().isVisible());
    }

    // The actions stand in a window's toolbar, as in the application, so that their size is the
    // one they set. A window of their own would be sized by the window system: on a display its
    // answer comes later, and Qt takes it, so that a size read meanwhile was an earlier one.
    QWidget toolbarArea;
    // Declared after toolbarArea so that it is destroyed first. In the other order the parent
    // would delete its child, and this pointer would then delete it a second time.
    std::unique_ptr<ProductToolbarActions> toolbar;
};

TEST_F(ProductToolbarActionsTest, WidthAndItemsFollowThePageTheLibraryAndTheCapture)
{
    const QString copy = QStringLiteral("Copy transcript");
    const QString exportTranscript = QStringLiteral("Export transcript");
    const QString control = QStringLiteral("Recording controls");
    const QString minimize = QStringLiteral("Minimize to bar");
    const QString menu = QStringLiteral("menu");

    setLibrary({ toolbarRecording(kListed, QStringLiteral("Ship on Thursday.")),
                 toolbarRecording(QStringLiteral("silent"), {}) });
    showPage(ProductPage::library);
    EXPECT_EQ(toolbar->size().width(), 32);
    EXPECT_EQ(shownItems(), QStringList { minimize });

    showPage(ProductPage::transcriptOf(kListed));
    EXPECT_EQ(toolbar->size().width(), 134);
    EXPECT_EQ(shownItems(), (QStringList { copy, exportTranscript, minimize, menu }));
    EXPECT_TRUE(button("copyTranscript").isEnabled());

    showPage(ProductPage::transcriptOf(QStringLiteral("silent")));
    // A listed recording without text keeps the transcript items and their width of 134; copy and
    // export are disabled, not hidden.
    EXPECT_EQ(toolbar->size().width(), 134);
    EXPECT_FALSE(button("copyTranscript").isEnabled());
    EXPECT_FALSE(button("exportTranscript").isEnabled());

    // An id that is not in the library counts as having no transcript, so the items go and the
    // width falls back to 32.
    showPage(ProductPage::transcriptOf(QStringLiteral("gone")));
    EXPECT_EQ(toolbar->size().width(), 32);
    EXPECT_EQ(shownItems(), QStringList { minimize });

    // Starting opens the recorder page.
    startRecording({ .elapsed = 65 });
    // With a capture running, the missing recording adds only the control: 32 + 110 = 142.
    showPage(ProductPage::transcriptOf(QStringLiteral("gone")));
    EXPECT_EQ(toolbar->size().width(), 142);
    EXPECT_EQ(shownItems(), (QStringList { control, minimize }));

    showPage(ProductPage::transcriptOf(kListed));
    EXPECT_EQ(toolbar->size().width(), 244);
    // All five items are shown now. QRect::right() is the last pixel inside the rectangle, so a
    // gap of 4 px puts it at 244 - 4 - 1 = 239.
    EXPECT_EQ(shownItems(), (QStringList { copy, exportTranscript, control, minimize, menu }));
    // The items stand on the trailing edge, 4 px in.
    EXPECT_EQ(toolbar->recordingActions()->geometry().right(), 244 - 4 - 1);

    // The capture is still running: the recorder page hides the control, and leaving that page
    // brings it back.
    showPage(ProductPage::recorder);
    EXPECT_EQ(toolbar->size().width(), 32);
    showPage(ProductPage::library);
    EXPECT_EQ(toolbar->size().width(), 142);
    EXPECT_EQ(toolbar->size().height(), 24);
}

TEST_F(ProductToolbarActionsTest, TheControlShowsThePhaseAndTheElapsedTime)
{
    session->start();
    // The driver has been asked to start but has sent no snapshot yet, so the session is held in
    // the starting phase for the checks below.
    ASSERT_TRUE(settle([&] { return callsOf(Member::start) == 1; }));
    showPage(ProductPage::library);
    RecordingControlButton &control = toolbar->recordingControl();
    ASSERT_TRUE(control.isVisible());
    EXPECT_FALSE(control.isEnabled());
    EXPECT_EQ(control.glyph(), QStringLiteral("hourglass"));
    EXPECT_EQ(control.toolTip(), QStringLiteral("Starting recording"));
    EXPECT_EQ(control.accessibleName(), QStringLiteral("Recording controls"));

    struct Case {
        double elapsed;
        const char *text;
    };
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds; the hour appears only when needed and is
    // not padded. Negative, NaN and infinite times must all read 00:00.
    for (const Case &row : { Case { 65, "01:05" }, Case { 3725, "1:02:05" }, Case { -3, "00:00" },
                             Case { std::numeric_limits<double>::quiet_NaN(), "00:00" },
                             Case { std::numeric_limits<double>::infinity(), "00:00" } }) {
        // A snapshot with NaN never equals itself: the wait compares the elapsed time apart.
        driver->sendEvent(DriverEvent::snapshot(SessionSnapshot { .phase = RecordingPhase::recording, .elapsed = row.elapsed }));
        ASSERT_TRUE(settle([&] {
            const double shown = session->snapshot().elapsed;
            return session->snapshot().phase == RecordingPhase::recording
                && (std::isnan(row.elapsed) ? std::isnan(shown) : shown == row.elapsed);
        }));
        refreshed();
        EXPECT_EQ(control.elapsedText(), QString::fromLatin1(row.text)) << row.elapsed;
        EXPECT_EQ(control.accessibleDescription(), QString::fromLatin1(row.text)) << row.elapsed;
    }
    EXPECT_TRUE(control.isEnabled());
    EXPECT_EQ(control.glyphColor(), SemanticColor::red);

    publish(SessionSnapshot { .phase = RecordingPhase::paused });
    EXPECT_EQ(control.glyph(), QStringLiteral("pause.fill"));
    EXPECT_EQ(control.toolTip(), QStringLiteral("Resume or stop recording"));
    // Opened while paused, the popover has to offer Resume from the start, not only after a change
    // of phase.
    openPopover();
    EXPECT_EQ(toolbar->popover().pauseResumeButton().text(), QStringLiteral("Resume"));
}

TEST_F(ProductToolbarActionsTest, PopoverPausesInPlaceAndClosesOnStop)
{
    startRecording({});
    showPage(ProductPage::library);
    openPopover();
    RecordingControlsPopover &popover = toolbar->popover();
    EXPECT_EQ(popover.pauseResumeButton().text(), QStringLiteral("Pause"));
    // Opening moves the focus to the pause button, so the popover can be worked from the keyboard
    // at once.
    EXPECT_TRUE(popover.pauseResumeButton().hasFocus());

    popover.pauseResumeButton().click();
    ASSERT_TRUE(settle([&] { return callsOf(Member::pause) == 1; }));
    // The click has only asked the driver to pause. The popover stays open both now and when the
    // paused snapshot arrives, and the button then offers Resume.
    EXPECT_TRUE(popover.isVisible());
    publish(SessionSnapshot { .phase = RecordingPhase::paused });
    EXPECT_TRUE(popover.isVisible());
    EXPECT_EQ(popover.pauseResumeButton().text(), QStringLiteral("Resume"));

    EXPECT_EQ(popover.stopButton().accessibleName(), QStringLiteral("Stop recording"));
    popover.stopButton().click();
    // Stop closes the popover straight from the click, before the test waits for the call to reach
    // the driver.
    expectPopoverClosed();
    EXPECT_TRUE(settle([&] { return callsOf(Member::stop) == 1; }));
}

TEST_F(ProductToolbarActionsTest, PopoverClosesWhenTheCaptureEndsThePageChangesOrTheBarOpens)
{
    startRecording({});
    showPage(ProductPage::library);

    struct Case {
        const char *name;
        std::function<void()> change;
        bool staysOpen;
    };
    // The order of the rows matters. The first four leave the popover open, so each acts on the
    // state the one before left; the last three each close it.
    const Case cases[] = {
        { "paused elsewhere", [&] { publish(SessionSnapshot { .phase = RecordingPhase::paused }); }, true },
        { "recording again", [&] { publish(SessionSnapshot { .phase = RecordingPhase::recording }); }, true },
        { "same page again", [&] { showPage(ProductPage::library); }, true },
        { "compact off again", [&] { session->setCompact(false); refreshed(); }, true },
        { "another page", [&] { showPage(ProductPage::history); }, false },
        { "compact on", [&] { session->setCompact(true); refreshed(); }, false },
        { "stopped elsewhere", [&] { publish(SessionSnapshot { .phase = RecordingPhase::finalizing }); }, false },
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // Opens the popover for the first row and again after each row that closed it. Compact
        // mode is turned off and the phase set back to recording first; the page may stay on
        // history, which shows the control too.
        if (!toolbar->recordingControlsPresented()) {
            session->setCompact(false);
            publish(SessionSnapshot { .phase = RecordingPhase::recording });
            openPopover();
        }
        row.change();
        EXPECT_EQ(toolbar->recordingControlsPresented(), row.staysOpen);
        EXPECT_EQ(toolbar->popover().isVisible(), row.staysOpen);
    }
}

TEST_F(ProductToolbarActionsTest, EscapeAndMinimizeCloseThePopover)
{
    startRecording({});
    showPage(ProductPage::library);
    openPopover();
    // The key goes to the button that holds the focus, so this also checks that Escape works from
    // inside the popover.
    QTest::keyClick(&toolbar->popover().pauseResumeButton(), Qt::Key_Escape);
    expectPopoverClosed();

    openPopover();
    button("minimizeToBar").click();
    expectPopoverClosed();
    EXPECT_TRUE(session->isCompact());
    // The list holds a single entry because SetUp turned off minimizing on start, so only this
    // click changed the mode. The capture goes on: no stop call was made.
    EXPECT_EQ(compactChanges, QList<bool> { true });
    EXPECT_EQ(callsOf(Member::stop), 0);
}

TEST_F(ProductToolbarActionsTest, CopyAndExportTakeTheRecordingTheButtonsWereShownFor)
{
    const RecordingItem listed = toolbarRecording(kListed, QStringLiteral("Ship on Thursday."));
    setLibrary({ listed });
    showPage(ProductPage::transcriptOf(kListed));
    for (const char *name : { "copyTranscript", "exportTranscript", "minimizeToBar" })
        EXPECT_EQ(button(name).toolTip(), button(name).accessibleName()) << name;

    button("copyTranscript").click();
    EXPECT_EQ(clipboard->text(), QStringLiteral("Ship on Thursday."));
    EXPECT_EQ(session->notice(), QStringLiteral("Copied to clipboard"));

    std::optional<RecordingItem> exported;
    // Keeps the recording it was asked about and returns no destination, so the test sees what
    // would be exported without naming a file.
    session->chooseExportDestination = [&](const RecordingItem &recording) {
        exported = recording;
        return std::nullopt;
    };
    button("exportTranscript").click();
    ASSERT_TRUE(settle([&] { return exported.has_value(); }));
    EXPECT_EQ(*exported, listed);
}

TEST_F(ProductToolbarActionsTest, AClickAfterTheAccountChangedDoesNothing)
{
    setLibrary({ toolbarRecording(kListed, QStringLiteral("Ship on Thursday.")) });
    showPage(ProductPage::transcriptOf(kListed));
    bool asked = false;
    session->chooseExportDestination = [&](const RecordingItem &) {
        asked = true;
        return std::nullopt;
    };
    // The buttons still hold the generation from before the change: the refresh has not run.
    session->setIsAccountTransitioning(true);
    // Switching on and off without running events in between leaves the flag as it was, so only
    // the generation tells the buttons that the account has changed.
    session->setIsAccountTransitioning(false);
    button("copyTranscript").click();
    button("exportTranscript").click();
    // Export may ask for its destination later than the click, so pending work has to run before
    // the checks that nothing happened.
    drain();
    EXPECT_FALSE(clipboard->text().has_value());
    EXPECT_FALSE(asked);
    EXPECT_EQ(session->notice(), std::nullopt);
    EXPECT_EQ(session->errorMessage(), std::nullopt);
}

TEST_F(ProductToolbarActionsTest, TheMenuButtonIsTheRecordingsMenuWithTranscriptOptions)
{
    setLibrary({ toolbarRecording(kListed, QStringLiteral("Ship on Thursday.")),
                 toolbarRecording(QStringLiteral("other"), QStringLiteral("Lunch at noon.")) });
    showPage(ProductPage::transcriptOf(kListed));
    RecordingActions *actions = toolbar->recordingActions();
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(actions->size(), QSize(28, 24));
    EXPECT_EQ(actions->menu().item().id, kListed);
    QMenu &menu = actions->menu().menu();
    // popup() returns at once, where exec() would block the test. The actions are read while the
    // menu is open.
    menu.popup(QPoint());
    ASSERT_FALSE(menu.actions().isEmpty());
    EXPECT_EQ(menu.actions().first()->text(), QStringLiteral("Show timestamps"));
    menu.hide();

    // The pointer taken earlier is used again on purpose: a change of transcript must give the
    // same button a new item, not replace the button.
    showPage(ProductPage::transcriptOf(QStringLiteral("other")));
    EXPECT_EQ(actions->menu().item().id, QStringLiteral("other"));
}
}
