// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisApp/shortcut/RecordingShortcutController.h>
#include <QuorvantisApp/shortcut/SystemRecordingShortcutRegistration.h>

#include <tests/QuorvantisProduct/session/RecordingSessionSupport.h>
#include <tests/support/FakeActivationNotifications.h>
#include <tests/support/FakeFunctionKeyEventSource.h>
#include <tests/support/FakeGlobalShortcuts.h>

#include <QCoreApplication>

#include <vector>

// The recording shortcut over a real session (not a preview, signed in, over the scripted
// driver), with the global-shortcut package and the tap-key source faked.
struct RecordingShortcutFixture {
    using Availability = RecordingShortcutSetup::Availability;
    using Trigger = RecordingShortcutTrigger;

    static constexpr KeyCombination kF5{0xffc2, 0};

    explicit RecordingShortcutFixture(bool isPreview = false)
        : session(std::make_unique<ProductSession>(ProductSession::Configuration {
              .driver = driver,
              .isPreview = isPreview,
              .accessibilitySetup = accessibility,
              .scheduler = &scheduler,
          }))
    {
        session->setAccount(signedInAccount());
        signedInGeneration = session->recordingControlGeneration();
        auto owned = std::make_unique<SystemRecordingShortcutRegistration>(ProductFlavor::production,
            session->shortcutSetup(), shortcuts, std::unique_ptr<FunctionKeyEventSource>(functionEvents));
        registration = owned.get();
        controller = std::make_unique<RecordingShortcutController>(*session, std::move(owned));
        QObject::connect(setup(), &RecordingShortcutSetup::changed, setup(), [this] {
            // Announced before the new value is stored: this is the value until then.
            if (availabilities.empty() || availabilities.back() != setup()->availability())
                availabilities.push_back(setup()->availability());
        });
    }

    RecordingShortcutSetup *setup() const { return session->shortcutSetup().get(); }
    const QString &name() const { return registration->identifier(); }

    // The preferences as the session's hook would hand them over.
    void apply(bool enabled, Trigger trigger = Trigger::custom)
    {
        ProductPreferences preferences = session->preferences();
        preferences.recordingShortcutEnabled = enabled;
        preferences.recordingShortcutTrigger = trigger;
        session->setPreferences(preferences);
        controller->update(preferences);
    }
    // Enabled with the custom trigger and F5 recorded.
    void armF5()
    {
        shortcuts->combinations.insert(name(), kF5);
        apply(true);
    }
    void enterPhase(RecordingPhase phase) { driver->sendEvent(snapshotIn(phase)); }

    void tapDown(double at) { functionEvents->send(FunctionKeyInput::function(true, false, at)); }
    void tapUp(double at) { functionEvents->send(FunctionKeyInput::function(false, false, at)); }

    // Runs the toggles the releases launched.
    void runToggles() { QCoreApplication::sendPostedEvents(); }
    // Recording starts and stops the session carried out since it was signed in.
    quint64 toggles() const { return session->recordingControlGeneration() - signedInGeneration; }

    FakeScheduler scheduler;
    std::shared_ptr<FakeSessionDriver> driver = std::make_shared<FakeSessionDriver>();
    // Trusted; turning the desktop's accessibility support on answers `accessibilityTurnsOn`.
    bool accessibilityTurnsOn = false;
    std::shared_ptr<AccessibilitySetup> accessibility = std::make_shared<AccessibilitySetup>(
        [] { return true; }, [this] { return accessibilityTurnsOn; }, std::make_shared<FakeActivationNotifications>());
    // Each availability the setup held, in order, without repeats; the current one last after
    // `trail()`.
    std::vector<Availability> availabilities;
    std::unique_ptr<ProductSession> session;
    quint64 signedInGeneration = 0;
    std::shared_ptr<FakeGlobalShortcuts> shortcuts = std::make_shared<FakeGlobalShortcuts>();
    FakeFunctionKeyEventSource *functionEvents = new FakeFunctionKeyEventSource;
    SystemRecordingShortcutRegistration *registration = nullptr;
    std::unique_ptr<RecordingShortcutController> controller;

    std::vector<Availability> trail()
    {
        std::vector<Availability> all = availabilities;
        if (all.empty() || all.back() != setup()->availability())
            all.push_back(setup()->availability());
        return all;
    }
};
