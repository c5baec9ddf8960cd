// SPDX-License-Identifier: GPL-3.0-or-later
// The recording shortcut's settings section as the shell installs it: a real session over the
// scripted driver, followed by the shortcut's controller through the preferences hook, with the
// global-shortcut package and the tap-key source faked.
#include "RecordingShortcutFixture.h"

#include <QuorvantisPlatform/shortcuts/ShortcutRecorder.h>
#include <QuorvantisViews/settings/SettingsPicker.h>
#include <QuorvantisViews/settings/SettingsPickerRow.h>
#include <QuorvantisViews/settings/SettingsSwitch.h>
#include <QuorvantisViews/settings/SettingsSwitchRow.h>
#include <QuorvantisViews/shortcut/RecordingShortcutSettings.h>
#include <QuorvantisViews/shortcut/ShortcutAvailabilityRow.h>
#include <QuorvantisViews/shortcut/ShortcutCheckSheet.h>

#include <tests/QuorvantisViews/DeterministicViewFixture.h>
#include <tests/support/views/AccessibilityAudit.h>
#include <tests/support/views/KeyboardWalk.h>

#include <QKeySequenceEdit>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace RecordingShortcutSettingsTest {
using Availability = RecordingShortcutSetup::Availability;
using Check = RecordingShortcutSetup::Check;
using Trigger = RecordingShortcutTrigger;

// Spelled out here instead of being taken from the view, so that a changed name in the texts fails
// a test.
const QString kTapKey = u"Right Ctrl"_s;
// The status while a usable combination is stored but no gesture of it has been seen yet. A
// detected gesture replaces it with "Shortcut detected", and storing a combination again brings it
// back.
const QString kConfigured = u"Configured — test shortcut"_s;
const QString kChoose = u"Choose a shortcut"_s;

// The section over the shortcut fixture, with the session's preferences hook reaching the
// controller as the shell's does.
class ShortcutSettingsView : public DeterministicViewFixture {
protected:
    // The flag reaches both the fixture and the view. In a preview the view gets null in place of
    // the shortcut package, which is why recorder() is null there and the placeholder stands in
    // for it.
    explicit ShortcutSettingsView(bool isPreview = false)
        : shortcut(isPreview)
    {
        // Set before the view exists, so that the first preference a control writes already
        // reaches the controller. Without the hook a click would change the stored preference but
        // leave the shortcut's arming and availability as they were.
        shortcut.session->onPreferencesChanged = [this](const ProductPreferences &preferences) {
            shortcut.controller->update(preferences);
        };
        view = std::make_unique<RecordingShortcutSettings>(*shortcut.session, isPreview ? nullptr : shortcut.shortcuts);
        view->resize(480, 320);
    }

    // Lets the controller's toggles, the check's time-out start and the views' refreshes run.
    static void settle()
    {
        // Delivers what is queued without running an event loop or waiting, so deadlines move only
        // through the fixture's scheduler. Call settle() after an action and before reading a
        // label, or the check may see the state from before it.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents();
    }
    // Asks whether the widget would be visible if the view were shown, so tests can use it without
    // showing the view. It says nothing about whether the widget is on the screen now.
    bool shows(const QWidget &widget) const { return widget.isVisibleTo(view.get()); }
    QString status() const { return view->availabilityRow().statusLabel().text(); }
    QPushButton &testButton() const { return view->availabilityRow().testButton(); }
    // Clicks the switch, so it turns the shortcut on only when starting from off; a second call
    // would turn it off again.
    void enable()
    {
        view->enableRow().settingsSwitch().click();
        settle();
    }
    // Relies on the picker's order: index 0 is the key combination and index 1 the tap key. A
    // reordered picker needs a change here too.
    void chooseTrigger(Trigger trigger)
    {
        SettingsPicker &picker = view->triggerRow().picker();
        const int index = trigger == Trigger::custom ? 0 : 1;
        picker.setCurrentIndex(index);
        // In Qt's combo boxes a change of index made by code does not count as a user's choice and
        // sends no activated signal, so it is sent by hand after the index is set.
        Q_EMIT picker.activated(index);
        settle();
    }
    // The user records a combination in the recorder control.
    void record(Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        // The key goes to the edit field inside the recorder control, because that is where a user
        // types. Not for previews, where recorder() is null.
        QTest::keyClick(view->recorder()->findChild<QKeySequenceEdit *>(), key, modifiers);
        settle();
    }
    // The stored combination is pressed and released on the desktop.
    void pressShortcut()
    {
        // Goes through the faked package and not through a widget. Both halves are needed, since a
        // gesture counts at the release and only after a press.
        shortcut.shortcuts->press(shortcut.name());
        shortcut.shortcuts->release(shortcut.name());
        settle();
    }

    // Declared before the view, so it is destroyed after it. The view is built on this fixture's
    // session and package and must not outlive them.
    RecordingShortcutFixture shortcut;
    std::unique_ptr<RecordingShortcutSettings> view;
};

// TEST_F needs a fixture class that can be built without arguments, so the preview flag gets a
// class of its own.
class PreviewShortcutSettingsView : public ShortcutSettingsView {
protected:
    PreviewShortcutSettingsView()
        : ShortcutSettingsView(true)
    {
    }
};
}

using namespace RecordingShortcutSettingsTest;

TEST(RecordingShortcutSettingsRules, TheTextsNameTheTapKey)
{
    EXPECT_EQ(RecordingShortcutSettings::tapKeyName(), kTapKey);
    // If the two names differed, a combination recorded in the settings would be stored under a
    // name that the controller does not arm, and pressing it would do nothing.
    EXPECT_EQ(RecordingShortcutSettings::shortcutName(), RecordingShortcutFixture().name())
        << "the settings record the name the shell registers";
    // The preview row has the same trigger as the first one, which shows that the preview note
    // replaces the usual text.
    const struct {
        const char *name;
        Trigger trigger;
        bool preview;
        QString note;
    } notes[] = {
        { "key combination", Trigger::custom, false,
            u"Tap your shortcut to start or stop. If pressing F5 does something else, choose another shortcut."_s },
        { "key combination in a preview", Trigger::custom, true, u"Shortcut recording is unavailable in previews."_s },
        { "tap key", Trigger::functionKey, false,
            u"Quickly tap and release Right Ctrl to start. Tap again to stop. Holding Right Ctrl does not record; "
            "Right Ctrl combinations remain available for other keyboard shortcuts."_s },
    };
    for (const auto &row : notes) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(RecordingShortcutSettings::note(row.trigger, row.preview), row.note);
    }
    const QString received = u"Shortcut detected. Choose Done, then tap it once to start recording and again to stop."_s;
    const QString missed = u"Quorvantis did not receive the shortcut. Try again or choose another shortcut."_s;
    // A closed check has the same text as a listening one, so the sheet need not change its words
    // while it closes. The two outcomes read the same for both triggers, and only the request to
    // press depends on the trigger.
    const struct {
        Check check;
        Trigger trigger;
        QString message;
    } messages[] = {
        { Check::listening, Trigger::custom, u"Press and release your shortcut once."_s },
        { Check::listening, Trigger::functionKey, u"Quickly tap and release Right Ctrl once."_s },
        { Check::closed, Trigger::functionKey, u"Quickly tap and release Right Ctrl once."_s },
        { Check::received, Trigger::custom, received },
        { Check::received, Trigger::functionKey, received },
        { Check::notDetected, Trigger::custom, missed },
        { Check::notDetected, Trigger::functionKey, missed },
    };
    for (const auto &row : messages) {
        // Folds the pair into one number for the trace: a check of value 2 with a trigger of value
        // 1 shows as 5. The pairs stay distinct as long as the trigger is 0 or 1.
        SCOPED_TRACE(int(row.check) * 2 + int(row.trigger));
        EXPECT_EQ(ShortcutCheckSheet::message(row.check, row.trigger, kTapKey), row.message);
    }
}

TEST(RecordingShortcutSettingsRules, TheRowOffersTheDesktopsSettingsOnlyWhileItKeepsTheShortcutFromWorking)
{
    using Action = ShortcutAvailabilityRow::Action;
    // The first flag of the action selects the desktop's settings instead of the test, and the
    // second enables the button. A recording in progress disables the test but leaves the settings
    // reachable, as the busy "unavailable" row shows; a preview disables both.
    const struct {
        const char *name;
        Availability availability;
        bool preview;
        bool busy;
        Action action;
    } cases[] = {
        { "off", Availability::off, false, false, { false, false } },
        { "choose a shortcut", Availability::chooseShortcut, false, false, { false, false } },
        { "configured", Availability::configured, false, false, { false, true } },
        { "ready", Availability::ready, false, false, { false, true } },
        { "configured while recording", Availability::configured, false, true, { false, false } },
        { "ready in a preview", Availability::ready, true, false, { false, false } },
        { "permission required", Availability::permissionRequired, false, false, { true, true } },
        { "unavailable", Availability::unavailable, false, true, { true, true } },
        { "interrupted", Availability::interrupted, false, false, { true, true } },
        { "interrupted in a preview", Availability::interrupted, true, false, { true, false } },
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        // A new setup for each row, so no availability carries over. Its task finishes at once,
        // because the rule under test only reads the state and has no need of real work.
        RecordingShortcutSetup setup([](CancellationToken) -> QCoro::Task<void> { co_return; });
        setup.setAvailability(row.availability);
        EXPECT_EQ(ShortcutAvailabilityRow::action(setup, row.preview, row.busy), row.action);
    }
}

// The starting state, read without any click: the shortcut is off, and the note explains why no
// key is assigned.
TEST_F(ShortcutSettingsView, OffShowsOnlyTheSwitchAndItsNote)
{
    settle();
    EXPECT_FALSE(view->enableRow().settingsSwitch().isChecked());
    EXPECT_EQ(view->enableRow().settingsSwitch().accessibleName(), u"Enable recording shortcut"_s);
    EXPECT_TRUE(shows(view->disabledNote()));
    EXPECT_EQ(view->disabledNote().text(),
        u"Choose a shortcut after enabling it. No key combination is assigned by default."_s);
    // The recorder is held by pointer and the others by reference, hence the mix of addresses. The
    // loop dereferences them all, so this list fits a view that is no preview and has a recorder.
    for (QWidget *hidden : std::initializer_list<QWidget *> { &view->triggerRow(), &view->useF5Button(),
             view->recorder(), &view->triggerNote(), &view->availabilityRow() })
        EXPECT_FALSE(shows(*hidden)) << hidden->metaObject()->className();
}

// One pass through the life of a combination: none, recorded, cleared, replaced by F5, detected
// and stored again. Each part starts from the state the previous one left, so the order matters.
TEST_F(ShortcutSettingsView, TheKeyCombinationIsRecordedClearedAndReplacedByF5)
{
    enable();
    EXPECT_TRUE(shortcut.session->preferences().recordingShortcutEnabled);
    EXPECT_FALSE(shows(view->disabledNote()));
    EXPECT_EQ(view->triggerRow().picker().accessibleName(), u"Recording shortcut type"_s);
    EXPECT_EQ(view->triggerRow().picker().itemText(1), u"Right Ctrl key"_s);
    EXPECT_EQ(view->recorder()->findChild<QKeySequenceEdit *>()->accessibleName(), u"Recording shortcut"_s);
    EXPECT_EQ(view->useF5Button().accessibleName(), u"Use F5 recording shortcut"_s);
    EXPECT_EQ(status(), kChoose);
    EXPECT_FALSE(testButton().isEnabled()) << "nothing to test without a combination";

    record(Qt::Key_F6, Qt::ControlModifier);
    // Checks the translation as well as the storing: Qt's F6 with Control arrives in the package
    // as key value 0xffc3 with the control flag.
    EXPECT_EQ(shortcut.shortcuts->combination(shortcut.name()), (KeyCombination { 0xffc3, KeyCombination::control }));
    EXPECT_EQ(status(), kConfigured);
    EXPECT_TRUE(testButton().isEnabled());
    EXPECT_TRUE(shortcut.shortcuts->enabled.contains(shortcut.name())) << "the name stays armed";

    // The recorder's tool button is its clear button. It removes the stored combination altogether
    // instead of storing an empty one, and the status returns to asking for a choice.
    view->recorder()->findChild<QToolButton *>()->click();
    settle();
    EXPECT_EQ(shortcut.shortcuts->combination(shortcut.name()), std::nullopt);
    EXPECT_EQ(status(), kChoose);

    view->useF5Button().click();
    settle();
    EXPECT_EQ(shortcut.shortcuts->combination(shortcut.name()), RecordingShortcutFixture::kF5);
    // The button stores F5 without going through the edit field, so the field has to follow the
    // stored combination.
    EXPECT_EQ(view->recorder()->findChild<QKeySequenceEdit *>()->keySequence(), QKeySequence(Qt::Key_F5));
    EXPECT_EQ(status(), kConfigured);

    pressShortcut();
    EXPECT_EQ(status(), u"Shortcut detected"_s);
    // The key is the same as before, yet storing it drops the earlier detection. A status that
    // compared old and new combinations would keep saying "Shortcut detected" here.
    view->useF5Button().click();
    settle();
    EXPECT_EQ(status(), kConfigured) << "F5 stored again is tested again";
}

// Recording a combination must not arm the name by itself. Arming depends on the switch being on
// and the key combination being the chosen trigger, and each row breaks one of these two
// conditions.
TEST_F(ShortcutSettingsView, ACombinationRecordedWhileTheShortcutCannotUseItIsNoHotKey)
{
    const struct {
        const char *name;
        bool enabled;
        Trigger trigger;
    } cases[] = {
        { "off", false, Trigger::custom },
        { "tap key chosen", true, Trigger::functionKey },
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        shortcut.apply(row.enabled, row.trigger);
        // Neither setting leaves the name armed, so it is armed by hand first. Otherwise the check
        // below would pass even if recording did nothing about it.
        shortcut.shortcuts->enable({ shortcut.name() });
        record(Qt::Key_F7, Qt::NoModifier);
        EXPECT_FALSE(shortcut.shortcuts->enabled.contains(shortcut.name()));
    }
}

TEST_F(ShortcutSettingsView, TheTapKeyShowsItsNoteAndNoKeyRow)
{
    enable();
    chooseTrigger(Trigger::functionKey);
    EXPECT_EQ(shortcut.session->preferences().recordingShortcutTrigger, Trigger::functionKey);
    EXPECT_FALSE(shows(*view->recorder()));
    EXPECT_FALSE(shows(view->useF5Button()));
    // Compares with the function that makes the note, whose wording the rules test above pins
    // down. This line only checks that the view picks the right one.
    EXPECT_EQ(view->triggerNote().text(), RecordingShortcutSettings::note(Trigger::functionKey, false));
    EXPECT_TRUE(shows(view->availabilityRow()));
    // "Use F5" invoked anyway does nothing for the tap key.
    view->useF5();
    // No combination was stored earlier in this test, so finding none shows that the call wrote
    // nothing.
    EXPECT_EQ(shortcut.shortcuts->combination(shortcut.name()), std::nullopt);
}

TEST_F(ShortcutSettingsView, ARecordingInProgressHoldsTheTestAndRefusesPreferenceWrites)
{
    // Starts from a working shortcut with its test enabled, so that the disabled button further
    // down can be put down to the recording.
    shortcut.armF5();
    settle();
    EXPECT_TRUE(testButton().isEnabled());

    shortcut.enterPhase(RecordingPhase::recording);
    settle();
    EXPECT_FALSE(testButton().isEnabled());

    // The click flips the switch on the screen at once, but the session refuses the write. The
    // switch must then go back to the stored value, or it would claim that the shortcut is off
    // while it is still on.
    view->enableRow().settingsSwitch().click();
    settle();
    EXPECT_TRUE(shortcut.session->preferences().recordingShortcutEnabled);
    EXPECT_TRUE(view->enableRow().settingsSwitch().isChecked()) << "the switch shows the stored value again";
    EXPECT_EQ(shortcut.session->errorMessage(),
        u"Finish recording, retry transcription or the account change before applying new preferences."_s);
}

TEST_F(PreviewShortcutSettingsView, APreviewShowsThePlaceholderAndDisablesEveryAction)
{
    // The preferences and the availability are set directly on the session and the setup. With
    // "configured" the Test button would be enabled outside a preview, so finding it disabled is
    // the effect of the preview.
    ProductPreferences preferences = shortcut.session->preferences();
    preferences.recordingShortcutEnabled = true;
    shortcut.session->setPreferences(preferences);
    shortcut.setup()->setAvailability(Availability::configured);
    settle();
    EXPECT_EQ(view->recorder(), nullptr);
    // Stops the test here when there is no placeholder, because the next line dereferences it.
    ASSERT_NE(view->recorderPlaceholder(), nullptr);
    EXPECT_EQ(view->recorderPlaceholder()->text(), u"Choose a shortcut…"_s);
    EXPECT_EQ(view->triggerNote().text(), u"Shortcut recording is unavailable in previews."_s);
    EXPECT_FALSE(view->useF5Button().isEnabled());
    EXPECT_FALSE(testButton().isEnabled());

    // Calls the action past its disabled button: the refusal has to be in the action too, not only
    // in the look of the button.
    view->useF5();
    EXPECT_EQ(shortcut.shortcuts->combination(shortcut.name()), std::nullopt);

    // An interrupted shortcut makes the row offer the desktop's settings instead of the test, so
    // this reaches the other button that a preview has to disable.
    shortcut.setup()->setAvailability(Availability::interrupted);
    settle();
    EXPECT_FALSE(view->availabilityRow().openSettingsButton().isEnabled());
}

TEST_F(ShortcutSettingsView, TheDesktopsRefusalOffersItsSettingsAndShowsAFailedTurnOn)
{
    const struct {
        const char *name;
        FunctionKeyEventSourceStatus status;
        Availability availability;
    } cases[] = {
        { "unavailable", FunctionKeyEventSourceStatus::unavailable, Availability::unavailable },
        { "interrupted", FunctionKeyEventSourceStatus::interrupted, Availability::interrupted },
        { "permission required", FunctionKeyEventSourceStatus::permissionRequired, Availability::permissionRequired },
    };
    // The tap key is chosen because its availability follows the status of the faked event source,
    // which lets the loop set each refusal directly.
    shortcut.apply(true, Trigger::functionKey);
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        shortcut.functionEvents->setStatus(row.status);
        settle();
        // Asserted, since the button checks below mean nothing if the status did not become this
        // availability.
        ASSERT_EQ(shortcut.setup()->availability(), row.availability);
        ShortcutAvailabilityRow &availability = view->availabilityRow();
        EXPECT_TRUE(shows(availability.openSettingsButton()));
        EXPECT_FALSE(shows(availability.testButton()));
        EXPECT_EQ(availability.openSettingsButton().accessibleName(), u"Open shortcut Accessibility settings"_s);

        // The first click fails and must show the error; the second one succeeds and must remove
        // it. That also leaves the row without an error for the next case, which uses the same
        // view.
        shortcut.accessibilityTurnsOn = false;
        availability.openSettingsButton().click();
        settle();
        EXPECT_TRUE(shows(availability.errorLabel()));
        EXPECT_EQ(availability.errorLabel().text(),
            u"Couldn’t turn on accessibility support. Turn it on in your desktop’s accessibility settings."_s);

        shortcut.accessibilityTurnsOn = true;
        availability.openSettingsButton().click();
        settle();
        EXPECT_FALSE(shows(availability.errorLabel()));
    }
    // Ready again swaps the buttons back, so the offer of the settings does not stick once the
    // cause is gone.
    shortcut.functionEvents->setStatus(FunctionKeyEventSourceStatus::ready);
    settle();
    EXPECT_TRUE(shows(view->availabilityRow().testButton()));
    EXPECT_FALSE(shows(view->availabilityRow().openSettingsButton()));
}

// Follows one sheet through a time-out, a new try, a detection and its closing. The sheet keeps no
// outcome of its own here: its text and buttons are compared with the check after each step.
TEST_F(ShortcutSettingsView, TheTestSheetFollowsTheCheck)
{
    shortcut.armF5();
    // The view is really shown, because the sheet checks use isVisible(), which, unlike shows(),
    // is false for anything inside a window that is not shown.
    view->show();
    settle();
    testButton().click();
    settle();
    ShortcutCheckSheet *sheet = view->checkSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->width(), ShortcutCheckSheet::sheetWidth);
    EXPECT_EQ(sheet->messageLabel().accessibleName(), u"Shortcut test result"_s);
    EXPECT_EQ(sheet->messageLabel().text(), u"Press and release your shortcut once."_s);
    ASSERT_NE(sheet->keyNote(), nullptr);
    EXPECT_EQ(sheet->keyNote()->text(), u"If pressing F5 does something else, choose a different key combination."_s);
    EXPECT_FALSE(sheet->tryAgainButton().isVisible());

    // The check gives up after 12 s. Moving the fake clock reaches that moment without waiting.
    shortcut.scheduler.advance(12s);
    settle();
    EXPECT_EQ(sheet->messageLabel().text(),
        u"Quorvantis did not receive the shortcut. Try again or choose another shortcut."_s);
    EXPECT_TRUE(sheet->tryAgainButton().isVisible());

    sheet->tryAgainButton().click();
    settle();
    EXPECT_EQ(shortcut.setup()->check(), Check::listening);
    // Now 23 s after the first check began but only 11 s after the second. A deadline left over
    // from the first try would have ended this one.
    shortcut.scheduler.advance(11s);
    settle();
    EXPECT_EQ(shortcut.setup()->check(), Check::listening) << "a new check has its own 12 s";
    pressShortcut();
    EXPECT_EQ(sheet->messageLabel().text(),
        u"Shortcut detected. Choose Done, then tap it once to start recording and again to stop."_s);
    EXPECT_EQ(shortcut.toggles(), 0u) << "the test takes the gesture";

    // Escape counts as finishing the test: it closes the check and not just the window. The view
    // then has no sheet any more, so the local pointer must not be used after this.
    QTest::keyClick(sheet, Qt::Key_Escape);
    settle();
    EXPECT_EQ(shortcut.setup()->check(), Check::closed);
    EXPECT_EQ(view->checkSheet(), nullptr);
}

TEST_F(ShortcutSettingsView, TheTapKeysSheetAsksForATapWithoutTheF5Note)
{
    shortcut.apply(true, Trigger::functionKey);
    shortcut.functionEvents->setStatus(FunctionKeyEventSourceStatus::ready);
    view->show();
    settle();
    testButton().click();
    settle();
    ASSERT_NE(view->checkSheet(), nullptr);
    EXPECT_EQ(view->checkSheet()->messageLabel().text(), u"Quickly tap and release Right Ctrl once."_s);
    // The note about F5 is absent and not merely hidden, since it speaks of a key combination and
    // the tap key has none.
    EXPECT_EQ(view->checkSheet()->keyNote(), nullptr);

    // Closes the window itself, a different way out from the Escape key in the test above, and it
    // has to end the check as well.
    view->checkSheet()->close();
    settle();
    EXPECT_EQ(shortcut.setup()->check(), Check::closed) << "closing the sheet is Done";
}

TEST_F(ShortcutSettingsView, LeavingThePaneClosesTheCheckForGood)
{
    shortcut.armF5();
    view->show();
    settle();
    testButton().click();
    settle();
    ASSERT_NE(view->checkSheet(), nullptr);

    // Hiding the view stands for leaving the pane. The sheet must go with it, and a check left
    // listening would take the next gesture for itself instead of letting it toggle a recording.
    view->hide();
    settle();
    EXPECT_EQ(shortcut.setup()->check(), Check::closed);
    EXPECT_EQ(view->checkSheet(), nullptr);
    // Moves past the deadline of the check that was just closed. A time-out still in force would
    // turn the closed check into one that was not detected.
    shortcut.scheduler.advance(12s);
    settle();
    EXPECT_EQ(shortcut.setup()->check(), Check::closed) << "the old time-out changes nothing";
}

TEST_F(ShortcutSettingsView, EveryControlIsNamedAndTabWalksThemInOrder)
{
    // With F5 stored and armed, the clear and Test buttons have something to act on. Tab skips
    // disabled controls, so without a combination the Test button would be missing from the walk.
    shortcut.armF5();
    settle();
    const QStringList problems = auditAccessibility(*view);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
    // The names are listed in the order in which Tab must reach them. A control added to the
    // section needs its place in this list.
    EXPECT_TRUE(walksInOrder(*view,
        { u"Enable recording shortcut"_s, u"Recording shortcut type"_s, u"Recording shortcut"_s,
            u"Clear Recording shortcut"_s, u"Use F5 recording shortcut"_s, u"Test shortcut"_s }));
}
