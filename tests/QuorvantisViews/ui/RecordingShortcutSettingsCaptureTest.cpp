// SPDX-License-Identifier: GPL-3.0-or-later
// The recording shortcut's settings section and its test sheet drawn for a person to look at in
// <build>/ui-checks/shortcut: the section in each state a person meets, the sheet in each state of
// the check.
#include "../DeterministicViewFixture.h"
#include "CapturedSettingsGroup.h"

#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisProduct/setup/AccessibilitySetup.h>
#include <QuorvantisProduct/setup/RecordingShortcutSetup.h>
#include <QuorvantisViews/settings/panes/SettingsPaneLayout.h>
#include <QuorvantisViews/shortcut/RecordingShortcutSettings.h>
#include <QuorvantisViews/shortcut/ShortcutCheckSheet.h>

#include <tests/support/FakeActivationNotifications.h>
#include <tests/support/FakeGlobalShortcuts.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/FakeSessionDriver.h>
#include <tests/support/views/SessionScenario.h>
#include <tests/support/views/ViewCapture.h>

#include <QCoreApplication>
#include <QVBoxLayout>

namespace RecordingShortcutSettingsCaptureTest {
using Availability = RecordingShortcutSetup::Availability;
using Check = RecordingShortcutSetup::Check;
using Trigger = RecordingShortcutTrigger;

// `section` inset in the group as the Keyboard shortcuts pane's rows are.
QWidget *paneRows(QWidget *section)
{
    auto *rows = new QWidget;
    auto *layout = new QVBoxLayout(rows);
    const int padding = SettingsPaneLayout::rowPadding;
    layout->setContentsMargins(padding, padding, padding, padding);
    // The layout makes the section a child of the rows widget, so deleting the rows deletes the
    // section too. The rows widget itself has no parent until the caller hands it on.
    layout->addWidget(section);
    return rows;
}

// Draws the shortcut settings section and the shortcut check sheet. The state under test lives in
// the fixture's own session, which runs on fakes; the scenario supplies nothing but the view
// context. The section test puts preferences and availability in place through arrange() and then
// builds a new section over them, while the sheet test moves the session's shortcut setup through
// its check.
class RecordingShortcutSettingsCapture : public DeterministicViewFixture {
protected:
    // The section over a session that is not a preview, with the availability the shell's
    // registration would publish.
    void arrange(bool enabled, Trigger trigger, Availability availability)
    {
        // Works on a copy and writes it back whole, so preferences other than these two keep their
        // values.
        ProductPreferences preferences = session.preferences();
        preferences.recordingShortcutEnabled = enabled;
        preferences.recordingShortcutTrigger = trigger;
        session.setPreferences(preferences);
        // Comes after the preferences are stored, so the availability asked for is the last one
        // written before the section is built.
        session.shortcutSetup()->setAvailability(availability);
        QCoreApplication::sendPostedEvents();
    }

    ViewCapture capture { QStringLiteral("shortcut") };
    SessionScenario scenario { QStringLiteral("ready") };
    // Declared before the session, which keeps its address. Members are destroyed in reverse
    // order, so the scheduler outlives the session that points to it.
    FakeScheduler scheduler;
    std::shared_ptr<FakeGlobalShortcuts> shortcuts = std::make_shared<FakeGlobalShortcuts>();
    ProductSession session { ProductSession::Configuration {
        .driver = std::make_shared<FakeSessionDriver>(),
        .accessibilitySetup = std::make_shared<AccessibilitySetup>(
            [] { return true; }, [] { return false; }, std::make_shared<FakeActivationNotifications>()),
        .scheduler = &scheduler,
    } };
};

TEST_F(RecordingShortcutSettingsCapture, TheSection)
{
    const struct {
        const char *state;
        bool enabled;
        Trigger trigger;
        Availability availability;
        // Marks the row that needs a stored key combination before it is drawn.
        bool storesF5;
        bool failedTurnOn;
    } cases[] = {
        { "disabled", false, Trigger::custom, Availability::off, false, false },
        { "no-combination", true, Trigger::custom, Availability::chooseShortcut, false, false },
        { "configured", true, Trigger::custom, Availability::configured, true, false },
        { "tap-key-ready", true, Trigger::functionKey, Availability::ready, false, false },
        { "unavailable", true, Trigger::functionKey, Availability::unavailable, false, true },
    };
    // The session and the shortcut store are shared by all rows, so what one row leaves behind is
    // there for the next. The F5 combination set for "configured" is still stored for the two rows
    // after it, which use the function key trigger instead.
    for (const auto &row : cases) {
        SCOPED_TRACE(row.state);
        if (row.storesF5)
            shortcuts->setCombination(RecordingShortcutSettings::shortcutName(), KeyCombination { 0xffc2, 0 });
        // Asks for the settings through a setup whose second callable answers false, which leaves
        // a failed attempt behind for the section to show. The row that needs this comes last, so
        // no other row is drawn after it.
        if (row.failedTurnOn)
            session.accessibilitySetup()->openSettings();
        arrange(row.enabled, row.trigger, row.availability);
        const ViewContext context = scenario.viewContext(desktop);
        CapturedSettingsGroup group(QStringLiteral("Recording"), paneRows(new RecordingShortcutSettings(session, shortcuts)),
            context);
        ASSERT_TRUE(capture.capture(group, group.fittingSize(), QString::fromLatin1(row.state)));
    }
}

TEST_F(RecordingShortcutSettingsCapture, TheTestSheet)
{
    const struct {
        const char *state;
        Trigger trigger;
        Check check;
    } cases[] = {
        { "sheet-listening", Trigger::custom, Check::listening },
        { "sheet-tap-key-listening", Trigger::functionKey, Check::listening },
        { "sheet-received", Trigger::custom, Check::received },
        { "sheet-not-detected", Trigger::custom, Check::notDetected },
    };
    RecordingShortcutSetup &setup = *session.shortcutSetup();
    setup.setAvailability(Availability::configured);
    for (const auto &row : cases) {
        SCOPED_TRACE(row.state);
        // Starting the check is what brings the listening rows to their state. The others move on
        // from there: "sheet-received" begins the check and then sets it to received before the
        // sheet is built.
        setup.beginCheck();
        if (row.check != Check::listening)
            setup.setCheck(row.check);
        ShortcutCheckSheet sheet(setup, row.trigger, RecordingShortcutSettings::tapKeyName(), nullptr);
        sheet.setAttribute(Qt::WA_DontShowOnScreen);
        QCoreApplication::sendPostedEvents();
        const int width = ShortcutCheckSheet::sheetWidth;
        // The width is fixed, so the height has to follow from it where the content wraps. The
        // size hint is used otherwise, since heightForWidth() gives no usable height for a widget
        // that does not support it.
        const QSize size(width, sheet.hasHeightForWidth() ? sheet.heightForWidth(width) : sheet.sizeHint().height());
        ASSERT_TRUE(capture.capture(sheet, size, QString::fromLatin1(row.state)));
        // Ends this row's check, so that the next beginCheck() does not start on top of one still
        // under way.
        setup.finishCheck();
    }
}
}
