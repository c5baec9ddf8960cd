// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class ProductSession;
class SettingsPickerRow;

// The Appearance settings pane: the "Theme" picker. The windows take a new theme through the
// shell's preference hook.
class AppearanceSettingsPane final : public QWidget {
    Q_OBJECT

public:
    explicit AppearanceSettingsPane(ProductSession &session, QWidget *parent = nullptr);

    SettingsPickerRow &themeRow() const { return *m_theme; }

private:
    SettingsPickerRow *m_theme;
};
