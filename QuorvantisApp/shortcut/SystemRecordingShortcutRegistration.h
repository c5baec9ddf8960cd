// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FunctionKeyEventSource.h"
#include "FunctionKeyGesture.h"
#include "RecordingShortcutRegistration.h"
#include "ShortcutPressAdmission.h"

#include <QuorvantisPlatform/shortcuts/GlobalShortcuts.h>
#include <QuorvantisProduct/model/ProductFlavor.h>
#include <QuorvantisProduct/setup/RecordingShortcutSetup.h>

#include <QObject>

#include <memory>
#include <optional>

// Arms and disarms the recording shortcut on the desktop: the flavour's named key combination in
// the global-shortcut package (trigger `custom`), or a tap of the tap key through its event source
// (`functionKey`). It decides when one press and release is complete, runs the action for it, and
// publishes the shortcut's availability into the setup. Main thread; handlers called on another
// thread are ignored.
//
// Each arming and disarming moves `generation()`, so that a status change, a tap-key input or a
// press recorded under an earlier arming no longer counts.
class SystemRecordingShortcutRegistration final : public QObject, public RecordingShortcutRegistration {
    Q_OBJECT

public:
    // The desktop's: global shortcuts stored in the state folder's "shortcuts.json", and the tap
    // key observed on the X display.
    SystemRecordingShortcutRegistration(ProductFlavor flavor, std::shared_ptr<RecordingShortcutSetup> setup);
    SystemRecordingShortcutRegistration(ProductFlavor flavor, std::shared_ptr<RecordingShortcutSetup> setup,
        std::shared_ptr<GlobalShortcuts> shortcuts, std::unique_ptr<FunctionKeyEventSource> functionEvents);
    ~SystemRecordingShortcutRegistration() override;

    void configure(RecordingShortcutTrigger trigger) override;
    void installKeyUpHandler(Action action) override;
    void enable() override;
    void disable() override;

    // The name the key combination is stored and grabbed under.
    const QString &identifier() const { return m_identifier; }
    // The package, which the settings view records the combination through.
    const std::shared_ptr<GlobalShortcuts> &shortcuts() const { return m_shortcuts; }
    bool isEnabled() const { return m_enabled; }
    quint64 generation() const { return m_generation; }

private:
    void installCustomHandler();
    void customKeyDown();
    void customKeyUp();
    void receiveFunctionInput(const FunctionKeyInput &input, quint64 generation);
    void reportFunctionStatus(FunctionKeyEventSourceStatus status);
    void forgetFunctionTap();
    bool isArmedWith(RecordingShortcutTrigger trigger) const;

    const QString m_identifier;
    std::shared_ptr<GlobalShortcuts> m_shortcuts;
    // Handlers are added to the package for the name once, on the first custom arming.
    std::optional<QString> m_name;
    std::unique_ptr<FunctionKeyEventSource> m_functionEvents;
    RecordingShortcutTrigger m_trigger = RecordingShortcutTrigger::custom;
    Action m_action;
    bool m_enabled = false;
    quint64 m_generation = 0;
    FunctionKeyGesture m_functionGesture;
    std::shared_ptr<RecordingShortcutSetup> m_setup;
    ShortcutPressAdmission m_customPress;
    std::optional<quint64> m_functionDiagnosticGeneration;
};
