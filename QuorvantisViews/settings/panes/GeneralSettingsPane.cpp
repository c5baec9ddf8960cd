// SPDX-License-Identifier: GPL-3.0-or-later
#include "GeneralSettingsPane.h"

#include "SettingsPaneLayout.h"

#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisProduct/update/ProductUpdaterCoordinator.h>
#include <QuorvantisViews/controls/ProductDivider.h>
#include <QuorvantisViews/settings/AccessibilitySetupRow.h>
#include <QuorvantisViews/settings/AutoSubmitSettingsView.h>
#include <QuorvantisViews/settings/LaunchAtLoginSetupRow.h>
#include <QuorvantisViews/settings/ProductUpdaterSettings.h>
#include <QuorvantisViews/settings/SettingsGroup.h>
#include <QuorvantisViews/settings/SettingsPickerRow.h>
#include <QuorvantisViews/settings/SettingsSwitchRow.h>
#include <QuorvantisViews/toolkit/ViewRefresh.h>

#include <QVBoxLayout>

// Assembles the general groups once and then only shows or hides parts of them. The switch and
// picker rows are each tied to their own preference; when the session publishes a change,
// `refresh` reads `autoPaste` back and sets what depends on it. Hidden widgets stay alive, so
// turning auto-paste on again brings back the same ones. `refresh` must come after the layouts are
// filled: showing a widget that has no parent would open it as a window of its own.
GeneralSettingsPane::GeneralSettingsPane(ProductSession &session, const ViewContext &context, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
{
    // Kept as a member because `refresh` hides the divider together with its row; otherwise a line
    // would remain under "Auto-paste" with nothing below it.
    m_accessibilityDivider = new ProductDivider;
    // The setup is dereferenced here, so the session has to provide one before the pane is made.
    m_accessibilityRow = new AccessibilitySetupRow(*session.accessibilitySetup());
    m_recording = new SettingsGroup(
        QStringLiteral("Recording"),
        settingsRows({ new SettingsSwitchRow(session, QStringLiteral("Minimize when recording starts"),
                                             QStringLiteral("Keep recording in the compact bar while you work."),
                                             &ProductPreferences::minimizeOnStart),
                       new ProductDivider,
                       new SettingsSwitchRow(session, QStringLiteral("Show in menu bar"),
                                             QStringLiteral("Keep Quorvantis available when the main window is closed."),
                                             &ProductPreferences::showMenuBar),
                       new ProductDivider,
                       new SettingsSwitchRow(session, QStringLiteral("Auto-paste"),
                                             QStringLiteral("Insert your transcript into the app you were using."),
                                             &ProductPreferences::autoPaste),
                       m_accessibilityDivider, m_accessibilityRow }));
    auto *app = new SettingsGroup(
        QStringLiteral("App"),
        settingsRows({ new LaunchAtLoginSetupRow(*session.launchAtLoginSetup()), new ProductDivider,
                       new SettingsSwitchRow(session, QStringLiteral("Play completion sound"), std::nullopt,
                                             &ProductPreferences::completionSound) }));
    m_autoSubmit = new SettingsGroup(QStringLiteral("Auto-submit"), new AutoSubmitSettingsView(session, context));
    // The updater may be null, and then `m_updates` stays null for the life of the pane.
    if (session.updater)
        m_updates = new SettingsGroup(QStringLiteral("Updates"), new ProductUpdaterSettings(session, *session.updater));
    // The number is the count of days for `pasteRetentionDays`: "30 days" stands for 30.
    const QList<std::pair<QString, qint64>> retention {
        { QStringLiteral("7 days"), 7 }, { QStringLiteral("30 days"), 30 }, { QStringLiteral("90 days"), 90 } };
    auto *history = new SettingsGroup(
        QStringLiteral("Paste history"),
        settingsRows({ new SettingsSwitchRow(session, QStringLiteral("Retain pasted text"),
                                             QStringLiteral("Keep the exact text with each delivery receipt on this computer."),
                                             &ProductPreferences::retainPasteText),
                       new ProductDivider,
                       SettingsPickerRow::forPreference(session, QStringLiteral("Keep history for"),
                                                        QStringLiteral("Keep history for"), retention,
                                                        &ProductPreferences::pasteRetentionDays) }));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(SettingsPaneLayout::groupSpacing);
    layout->addWidget(m_recording);
    layout->addWidget(app);
    layout->addWidget(m_autoSubmit);
    if (m_updates)
        layout->addWidget(m_updates);
    layout->addWidget(history);

    auto *refresher = new ViewRefresh(*this, [this] { refresh(); });
    refresher->watch(&session, &ProductSession::changed);
    // Availability is asked of the updater, so its own signal has to trigger a refresh as well as
    // the session's.
    if (session.updater)
        refresher->watch(session.updater, &ProductUpdaterCoordinator::changed);
    refresh();
}

// With `autoPaste` off, the Recording group shows five of its seven widgets, ending at the
// Auto-paste row, and the pane closes the gap where Auto-submit was, since `QVBoxLayout` leaves
// out hidden widgets.
void GeneralSettingsPane::refresh()
{
    const bool autoPaste = m_session.preferences().autoPaste;
    m_accessibilityDivider->setVisible(autoPaste);
    m_accessibilityRow->setVisible(autoPaste);
    m_autoSubmit->setVisible(autoPaste);
    // Having the group is not enough: an updater that exists but is not available keeps it hidden.
    if (m_updates)
        m_updates->setVisible(m_session.updater && m_session.updater->isAvailable());
}
