// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppearanceSettingsPane.h"

#include "SettingsPaneLayout.h"

#include <QuorvantisViews/settings/SettingsGroup.h>
#include <QuorvantisViews/settings/SettingsPickerRow.h>

#include <QVBoxLayout>

// Ties one picker row to the stored `appearance` preference. The pane has no refresh of its own:
// the row is handed the session and the preference's field.
AppearanceSettingsPane::AppearanceSettingsPane(ProductSession &session, QWidget *parent)
    : QWidget(parent)
{
    // Each entry pairs the text shown with the value it stands for, so "Dark" means
    // `AppAppearance::dark`.
    const QList<std::pair<QString, AppAppearance>> themes {
        { QStringLiteral("System"), AppAppearance::system },
        { QStringLiteral("Light"), AppAppearance::light },
        { QStringLiteral("Dark"), AppAppearance::dark },
    };
    m_theme = SettingsPickerRow::forPreference(session, QStringLiteral("Theme"), QStringLiteral("Theme"), themes,
                                               &ProductPreferences::appearance);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SettingsGroup(QStringLiteral("Appearance"), settingsRows({ m_theme })));
}
