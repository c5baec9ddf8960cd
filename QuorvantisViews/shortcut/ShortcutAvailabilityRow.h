// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/setup/RecordingShortcutSetup.h>

#include <QWidget>

class AccessibilitySetup;
class ProductSession;
class QLabel;
class QPushButton;
class TintedLabel;

// The recording shortcut's status and explanation with one action: "Test shortcut", or, while the
// desktop keeps the shortcut from working, "Open Settings…", which turns the desktop's
// accessibility support on; a failed turn-on is shown in orange under the row. Follows the
// shortcut setup, the session's Accessibility setup and the session (preview, busy).
class ShortcutAvailabilityRow final : public QWidget {
    Q_OBJECT

public:
    static constexpr int spacing = 8;
    static constexpr int textSpacing = 4;

    // Which action the row offers and whether it can be used.
    struct Action {
        bool opensSettings = false;
        bool enabled = false;

        bool operator==(const Action &) const = default;
    };
    static Action action(const RecordingShortcutSetup &setup, bool preview, bool busy);

    ShortcutAvailabilityRow(RecordingShortcutSetup &setup, ProductSession &session, QWidget *parent = nullptr);

    QLabel &statusLabel() const { return *m_status; }
    QLabel &explanationLabel() const { return *m_explanation; }
    QPushButton &testButton() const { return *m_test; }
    QPushButton &openSettingsButton() const { return *m_openSettings; }
    QLabel &errorLabel() const;

private:
    void refresh();

    RecordingShortcutSetup &m_setup;
    ProductSession &m_session;
    AccessibilitySetup &m_accessibility;
    QLabel *m_status;
    QLabel *m_explanation;
    QPushButton *m_test;
    QPushButton *m_openSettings;
    TintedLabel *m_error;
};
