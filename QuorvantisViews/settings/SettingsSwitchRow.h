// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PreferenceBinding.h"

#include <QWidget>

#include <optional>

class QLabel;
class SettingsSwitch;
class ViewRefresh;

// The row of one Boolean preference: its title (and the detail below it in 11 px secondary text,
// only when given) on the left, the switch on the right, vertically centred, 20 px apart and
// 14 px from every edge. The switch is named by the title and writes through the preference's
// binding; it shows the stored value at every refresh, so a refused change turns it back.
class SettingsSwitchRow final : public QWidget {
    Q_OBJECT

public:
    static constexpr int padding = 14;
    static constexpr int spacing = 20;
    static constexpr int textSpacing = 5;

    SettingsSwitchRow(ProductSession &session, const QString &title, const std::optional<QString> &detail,
                      bool ProductPreferences::*field, QWidget *parent = nullptr);

    QLabel &titleLabel() const { return *m_title; }
    // Null without a detail.
    QLabel *detailLabel() const { return m_detail; }
    SettingsSwitch &settingsSwitch() const { return *m_switch; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    PreferenceBinding<bool> m_binding;
    QLabel *m_title;
    QLabel *m_detail = nullptr;
    SettingsSwitch *m_switch;
    ViewRefresh *m_refresh;
};
