// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/setup/AccessibilitySetup.h>
#include <QuorvantisViews/toolkit/ProductPalette.h>

#include <QWidget>

class QLabel;
class QPushButton;
class TintedLabel;
class ViewRefresh;

// The "Accessibility access" settings row: the title and the status word over the explanation on
// the left, "Turn On" on the right, and the error line of a failed turn-on under them, 14 px from
// every edge. It probes when it comes on screen and follows activations only while it is shown.
class AccessibilitySetupRow final : public QWidget {
    Q_OBJECT

public:
    static constexpr int padding = 14;

    // The word after the title and its colour.
    struct StatusWord {
        QString text;
        SemanticColor color;

        bool operator==(const StatusWord &) const = default;
    };
    static StatusWord statusWord(AccessibilitySetup::Status status);

    explicit AccessibilitySetupRow(AccessibilitySetup &setup, QWidget *parent = nullptr);

    QLabel &statusLabel() const;
    QLabel &explanationLabel() const;
    QPushButton &turnOnButton() const { return *m_button; }
    QLabel &errorLabel() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void refresh();

    AccessibilitySetup &m_setup;
    TintedLabel *m_status;
    QLabel *m_explanation;
    QPushButton *m_button;
    TintedLabel *m_error;
    ViewRefresh *m_refresh;
};
