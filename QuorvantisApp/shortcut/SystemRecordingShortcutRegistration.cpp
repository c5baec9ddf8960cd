// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemRecordingShortcutRegistration.h"
#include "SystemFunctionKeyEventSource.h"

#include <QuorvantisFoundation/MainThread.h>
#include <QuorvantisPlatform/AccessibilityTrust.h>
#include <QuorvantisPlatform/HoldKeyEventSource.h>
#include <QuorvantisPlatform/SleepNotifications.h>
#include <QuorvantisPlatform/linux/X11GlobalShortcuts.h>
#include <QuorvantisPlatform/linux/XInputTapKeyDriver.h>
#include <QuorvantisProduct/model/ProductIdentity.h>
#include <QuorvantisProduct/setup/ActivationNotifications.h>

#include <QDir>
#include <QPointer>

using Availability = RecordingShortcutSetup::Availability;

namespace {
// Arms either a custom key combination or the tap key, and runs m_action when the armed gesture
// completes. enable() and disable() each raise m_generation, and presses and callbacks carry that
// number, so input from an earlier arming is refused. The setup object receives the availability,
// and its diagnostic generation is noted at the press and must be the same at the release. A
// gesture that straddles a change of that generation therefore counts for nothing.
std::unique_ptr<FunctionKeyEventSource> desktopFunctionKeyEvents()
{
    return std::make_unique<SystemFunctionKeyEventSource>(
        std::make_unique<XInputTapKeyDriver>(QByteArray(kDefaultHoldKeyName.data(), kDefaultHoldKeyName.size())),
        isAccessibilityTrusted, watchAccessibilityTrust, ActivationNotifications::application(),
        SleepNotifications::system());
}
}

SystemRecordingShortcutRegistration::SystemRecordingShortcutRegistration(ProductFlavor flavor,
    std::shared_ptr<RecordingShortcutSetup> setup)
    : SystemRecordingShortcutRegistration(flavor, std::move(setup),
          X11GlobalShortcuts::open(QDir(ProductIdentity::stateDirectory()).filePath(QStringLiteral("shortcuts.json"))),
          desktopFunctionKeyEvents())
{
}

SystemRecordingShortcutRegistration::SystemRecordingShortcutRegistration(ProductFlavor flavor,
    std::shared_ptr<RecordingShortcutSetup> setup, std::shared_ptr<GlobalShortcuts> shortcuts,
    std::unique_ptr<FunctionKeyEventSource> functionEvents)
    : m_identifier(flavor.recordingShortcutName())
    , m_shortcuts(std::move(shortcuts))
    , m_functionEvents(std::move(functionEvents))
    , m_setup(std::move(setup))
{
}

SystemRecordingShortcutRegistration::~SystemRecordingShortcutRegistration()
{
    // Cleared before stop(), which could otherwise report its status back into an object that is
    // being destroyed.
    m_functionEvents->setStatusDidChange({});
    m_functionEvents->stop();
    if (m_name)
        m_shortcuts->disable({*m_name});
}

void SystemRecordingShortcutRegistration::configure(RecordingShortcutTrigger trigger)
{
    // Changing the trigger while armed would make isArmedWith() refuse the input of the source
    // still running.
    Q_ASSERT(!m_enabled);
    m_trigger = trigger;
}

void SystemRecordingShortcutRegistration::installKeyUpHandler(Action action)
{
    Q_ASSERT(!m_action);
    m_action = std::move(action);
    // enable() does nothing until the action is there, so the first arming happens here.
    enable();
}

void SystemRecordingShortcutRegistration::enable()
{
    if (!m_action || m_enabled)
        return;
    const quint64 generation = ++m_generation;
    // Set before a source starts, because a status reported from within start() is accepted only
    // when isArmedWith() holds.
    m_enabled = true;
    m_customPress = {};
    m_functionDiagnosticGeneration.reset();

    if (m_trigger == RecordingShortcutTrigger::functionKey) {
        m_functionGesture = FunctionKeyGesture();
        const QPointer<SystemRecordingShortcutRegistration> self(this);
        // Set before start(), so that a change of status during the start is heard.
        m_functionEvents->setStatusDidChange([self, generation](FunctionKeyEventSourceStatus status) {
            if (self && self->m_generation == generation && self->isArmedWith(RecordingShortcutTrigger::functionKey))
                self->reportFunctionStatus(status);
        });
        m_functionEvents->start([self, generation](const FunctionKeyInput &input) {
            if (self)
                self->receiveFunctionInput(input, generation);
        });
        // The callback announces only changes, so the current status is read once here. If start()
        // has reported it already, the availability is the same and nothing is reset.
        reportFunctionStatus(m_functionEvents->status());
        return;
    }

    installCustomHandler();
    m_shortcuts->enable({m_identifier});
    // Without a recorded combination the shortcut stays enabled, but the setup is told that one
    // must be chosen.
    const bool recorded = m_shortcuts->combination(m_identifier).has_value();
    m_setup->finishCheck();
    m_setup->setGestureVerified(false);
    m_setup->setAvailability(recorded ? Availability::configured : Availability::chooseShortcut);
}

void SystemRecordingShortcutRegistration::disable()
{
    m_enabled = false;
    m_customPress = {};
    m_functionDiagnosticGeneration.reset();
    // A callback of the ended arming that arrives late no longer matches this number.
    ++m_generation;
    m_functionGesture = FunctionKeyGesture();

    // Cleared before stop(), so the source's own stopped status is not reported; the setup is
    // turned off directly below.
    m_functionEvents->setStatusDidChange({});
    m_functionEvents->stop();
    if (m_name)
        m_shortcuts->disable({*m_name});
    m_setup->finishCheck();
    m_setup->setGestureVerified(false);
    m_setup->setAvailability(Availability::off);
}

void SystemRecordingShortcutRegistration::installCustomHandler()
{
    // The handlers stay in place across disable() and enable(), so they are added once, and m_name
    // records that they were.
    if (m_name)
        return;
    m_name = m_identifier;
    const QPointer<SystemRecordingShortcutRegistration> self(this);
    m_shortcuts->addKeyDownHandler(*m_name, [self] {
        // The thread is checked first, so that the weak pointer is read on the main thread only.
        if (isMainThread() && self)
            self->customKeyDown();
    });
    m_shortcuts->addKeyUpHandler(*m_name, [self] {
        if (isMainThread() && self)
            self->customKeyUp();
    });
}

void SystemRecordingShortcutRegistration::customKeyDown()
{
    // A repeat of a held combination finds its press recorded already.
    if (isArmedWith(RecordingShortcutTrigger::custom) && !m_customPress.context)
        m_customPress.context = ShortcutPressAdmission::Context{m_generation, m_setup->diagnosticGeneration()};
}

void SystemRecordingShortcutRegistration::customKeyUp()
{
    // Runs before the arming check, so the press is forgotten even when its release is refused. A
    // press noted under arming 4 and test 2 counts when released under 4 and 2, but not after the
    // arming has moved to 5.
    const bool admitted = m_customPress.ended(m_generation, m_setup->diagnosticGeneration());
    if (isArmedWith(RecordingShortcutTrigger::custom) && admitted)
        m_action();
}

void SystemRecordingShortcutRegistration::receiveFunctionInput(const FunctionKeyInput &input, quint64 generation)
{
    if (m_generation != generation || !isArmedWith(RecordingShortcutTrigger::functionKey))
        return;
    // Once the press is forgotten, its later release finds no press time and is no tap.
    if (input.isChord()) {
        forgetFunctionTap();
        return;
    }
    if (input.down()) {
        // A repeated down keeps the test generation of the first press, as the gesture keeps its
        // time.
        if (!m_functionDiagnosticGeneration)
            m_functionDiagnosticGeneration = m_setup->diagnosticGeneration();
        m_functionGesture.consume(input);
        return;
    }
    const bool tapped = m_functionGesture.consume(input);
    // Emptied whether or not the tap counts, so the next press notes its own generation.
    const std::optional<quint64> pressedIn = std::exchange(m_functionDiagnosticGeneration, std::nullopt);
    if (tapped && pressedIn == m_setup->diagnosticGeneration())
        m_action();
}

void SystemRecordingShortcutRegistration::reportFunctionStatus(FunctionKeyEventSourceStatus status)
{
    Availability availability = Availability::off;
    switch (status) {
    case FunctionKeyEventSourceStatus::stopped:
        availability = Availability::off;
        break;
    case FunctionKeyEventSourceStatus::permissionRequired:
        availability = Availability::permissionRequired;
        break;
    case FunctionKeyEventSourceStatus::ready:
        availability = Availability::ready;
        break;
    case FunctionKeyEventSourceStatus::unavailable:
        availability = Availability::unavailable;
        break;
    case FunctionKeyEventSourceStatus::interrupted:
        availability = Availability::interrupted;
        break;
    }
    // Runs even when the availability turns out unchanged, because a press made before the source
    // stopped observing must not pair with a later release.
    if (status != FunctionKeyEventSourceStatus::ready)
        forgetFunctionTap();
    // An unchanged availability leaves a running test and a verified gesture alone.
    if (m_setup->availability() == availability)
        return;
    m_setup->finishCheck();
    m_setup->setGestureVerified(false);
    m_setup->setAvailability(availability);
}

void SystemRecordingShortcutRegistration::forgetFunctionTap()
{
    // A fresh gesture object stands in for a reset, since the gesture's own reset() is private.
    m_functionGesture = FunctionKeyGesture();
    m_functionDiagnosticGeneration.reset();
}

bool SystemRecordingShortcutRegistration::isArmedWith(RecordingShortcutTrigger trigger) const
{
    return m_enabled && m_trigger == trigger;
}
