// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/model/RecordingShortcutTrigger.h>

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class GlobalShortcuts;
class ProductSession;
class QLabel;
class QPushButton;
class RecordingShortcutSetup;
class SettingsPickerRow;
class SettingsSwitchRow;
class ShortcutAvailabilityRow;
class ShortcutCheckSheet;
class ShortcutRecorder;
struct KeyCombination;

// The recording shortcut's section of the Keyboard shortcuts pane: the switch, the choice between a
// key combination and a tap of the tap key, the recorder control with "Use F5", the availability
// row, and the test sheet while a check is open. It changes the shortcut only through the
// preferences (the shell's controller follows them) and the global-shortcut package's stored
// combination; leaving the pane or closing the window closes an open check.
class RecordingShortcutSettings final : public QWidget {
    Q_OBJECT

public:
    static constexpr int spacing = 12;

    // The tap key as the settings name it ("Right Ctrl").
    static QString tapKeyName();
    // The note under the trigger row.
    static QString note(RecordingShortcutTrigger trigger, bool preview);
    // The name the recording shortcut is stored under, the one the shell registers.
    static QString shortcutName();

    // `shortcuts` is the package the shell registers the shortcut in; none in a preview session,
    // which shows a placeholder in place of the recorder control. The package outlives the view.
    RecordingShortcutSettings(ProductSession &session, std::shared_ptr<GlobalShortcuts> shortcuts,
        QWidget *parent = nullptr);
    ~RecordingShortcutSettings() override;

    SettingsSwitchRow &enableRow() const { return *m_enableRow; }
    SettingsPickerRow &triggerRow() const { return *m_triggerRow; }
    // Null in a preview session.
    ShortcutRecorder *recorder() const { return m_recorder; }
    // Null outside a preview session.
    QLabel *recorderPlaceholder() const { return m_placeholder; }
    QPushButton &useF5Button() const { return *m_useF5; }
    QLabel &disabledNote() const { return *m_disabledNote; }
    QLabel &triggerNote() const { return *m_triggerNote; }
    ShortcutAvailabilityRow &availabilityRow() const { return *m_availability; }
    // The test sheet while a check is open.
    ShortcutCheckSheet *checkSheet() const;

    // What "Use F5" does: F5 without modifiers, unless the shortcut is off, the tap key is chosen or
    // the session is a preview.
    void useF5();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void recorderChanged(const std::optional<KeyCombination> &combination);
    void refresh();
    void presentSheet();
    void dismissSheet();

    ProductSession &m_session;
    RecordingShortcutSetup &m_setup;
    std::shared_ptr<GlobalShortcuts> m_shortcuts;
    SettingsSwitchRow *m_enableRow;
    QLabel *m_disabledNote;
    SettingsPickerRow *m_triggerRow;
    QWidget *m_keyRow;
    ShortcutRecorder *m_recorder = nullptr;
    QLabel *m_placeholder = nullptr;
    QPushButton *m_useF5;
    QLabel *m_triggerNote;
    ShortcutAvailabilityRow *m_availability;
    QPointer<ShortcutCheckSheet> m_sheet;
};
