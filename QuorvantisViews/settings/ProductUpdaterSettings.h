// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class ProductSession;
class ProductUpdaterCoordinator;
class QLabel;
class QPushButton;
class SecondaryLabel;
class SettingsSwitch;

// The content of the "Updates" settings group: "Check automatically" with its switch, the
// coordinator's latest message, and "Check for Updates…". It decides nothing itself: it shows the
// coordinator's state and asks it to act, following the coordinator's and the session's changes.
// The switch is disabled while the session prepares to quit or has work in flight, the button
// unless the coordinator can check now.
class ProductUpdaterSettings final : public QWidget {
    Q_OBJECT

public:
    static constexpr int padding = 14;
    static constexpr int spacing = 12;

    ProductUpdaterSettings(ProductSession &session, ProductUpdaterCoordinator &updater, QWidget *parent = nullptr);

    SettingsSwitch &automaticSwitch() const { return *m_switch; }
    SecondaryLabel &messageLabel() const { return *m_message; }
    QPushButton &checkButton() const { return *m_check; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    ProductSession &m_session;
    ProductUpdaterCoordinator &m_updater;
    SettingsSwitch *m_switch;
    SecondaryLabel *m_message;
    QPushButton *m_check;
};
