// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/setup/LaunchAtLoginSetup.h>

#include <QWidget>

class QLabel;
class QPushButton;
class SettingsSwitch;
class TintedLabel;
class ViewRefresh;

// The "Launch at login" settings row: the title over the explanation on the left and the switch on
// the right; under them "Open Startup Applications…" at the right edge when the desktop has to be
// asked or an error is shown, then the error line; 14 px from every edge. It reads the status when
// it comes on screen and follows activations only while it is shown.
class LaunchAtLoginSetupRow final : public QWidget {
    Q_OBJECT

public:
    static constexpr int padding = 14;

    // What the row's controls show for the model's state.
    struct Controls {
        bool switchOn = false;
        bool switchUsable = false;
        bool buttonShown = false;
        bool buttonUsable = false;

        bool operator==(const Controls &) const = default;
    };
    static Controls controls(LaunchAtLoginSetup::Status status, bool isUpdating, bool hasError);

    explicit LaunchAtLoginSetupRow(LaunchAtLoginSetup &setup, QWidget *parent = nullptr);

    QLabel &explanationLabel() const { return *m_explanation; }
    SettingsSwitch &settingsSwitch() const { return *m_switch; }
    QPushButton &openButton() const { return *m_button; }
    QLabel &errorLabel() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void refresh();
    void switchTo(bool enabled);

    LaunchAtLoginSetup &m_setup;
    QLabel *m_explanation;
    SettingsSwitch *m_switch;
    QPushButton *m_button;
    TintedLabel *m_error;
    ViewRefresh *m_refresh;
};
