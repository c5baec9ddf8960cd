// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisLib/engine/RecordingEngineOperations.h>
#include <QuorvantisLib/permissions/AccessibilityPromptGate.h>
#include <QuorvantisLib/target/FrontmostAppSnapshot.h>
#include <QuorvantisLib/target/PasteApplicationObservation.h>

#include <QuorvantisFoundation/Clock.h>

#include <tests/support/FakeDesktop.h>
#include <tests/support/FakeDesktopOpeners.h>
#include <tests/support/FakeGlobalShortcuts.h>
#include <tests/support/FakeHoldKeyEventSource.h>
#include <tests/support/FakeRecorder.h>

#include <map>

// Everything a recording engine asks of the desktop, faked: fake recorders, a fake desktop for
// delivery, what start and stop see, and the engine's own triggers and settings pages. The
// microphone is allowed, the screen is unlocked, nothing is in front and the hold key can be
// observed unless a test says otherwise.
class FakeEngineDesktop : public FakeDesktop {
public:
    // The engine's operations over these fakes; they refer to this object, which must outlive
    // every engine built with them.
    RecordingEngineOperations fakeOperations()
    {
        RecordingEngineOperations operations;
        operations.microphoneAuthorization = [this] { return microphone; };
        operations.requestMicrophoneAccess = [this](std::function<void(bool)> answer) {
            pendingMicrophoneAnswer = std::move(answer);
        };
        operations.accessibilityTrustCheck = [this] { return trusted; };
        operations.protectedOperationTrust = [this] {
            return promptGate.trustForProtectedOperation([this] { return trusted; }, [this] {
                ++trustPrompts;
                return trusted;
            });
        };
        operations.pasteFallbackWriter = defaultPasteFallbackWriter(clipboard);
        operations.deliveryDesktop = services();
        operations.frontmostAppSnapshot = [this] { return frontmost; };
        operations.pasteTargetApplicationLookup = [this](qint32 pid) -> std::optional<PasteApplicationObservation> {
            const auto found = applications.find(pid);
            return found == applications.end() ? std::nullopt : std::optional(found->second);
        };
        operations.focusedWindowTitleLookup = [](qint32) { return std::optional<QString>(); };
        operations.selectionCapture = [this](qint32 pid) {
            ++selectionCaptures;
            return AccessibilitySelectionToken::capture(accessibility, pid, systemClock());
        };
        operations.recorderFactory = [this](PCMChunkHandler onChunk) -> std::shared_ptr<PCMRecordingSource> {
            recorder = std::make_shared<FakeRecorder>(std::move(onChunk), recorderStartFailure);
            return recorder;
        };
        operations.providerAudioWriter = writeCaptureWav;
        operations.globalShortcuts = globalShortcuts;
        operations.holdKeyEventSources = [this](const QString &) { return holdKeys.candidates({kHoldKeySource}); };
        operations.requestAccessibilityTrust = [this] {
            return promptGate.requestExplicitly([this] { return trusted; }, [this] {
                ++trustPrompts;
                return trusted;
            });
        };
        operations.settingsOpener = settingsOpener;
        return operations;
    }

    std::shared_ptr<FakeRecorder> recorder;
    std::optional<QString> recorderStartFailure;
    MicrophoneAuthorization microphone = MicrophoneAuthorization::authorized;
    std::function<void(bool)> pendingMicrophoneAnswer;
    bool trusted = false;
    AccessibilityPromptGate promptGate;
    int trustPrompts = 0;
    int selectionCaptures = 0;
    // What the start and stop see of the desktop; delivery sees the FakeDesktop.
    std::optional<FrontmostAppSnapshot> frontmost;
    std::map<qint32, PasteApplicationObservation> applications;
    // The engine's own triggers: the hold key's one source is labelled kHoldKeySource (put it in
    // `holdKeys.failing` to make it fail).
    static inline const QString kHoldKeySource = QStringLiteral("fake-hold-key");
    std::shared_ptr<FakeGlobalShortcuts> globalShortcuts = std::make_shared<FakeGlobalShortcuts>();
    FakeHoldKeyEventSources holdKeys;
    std::shared_ptr<FakeDesktopSettingsOpener> settingsOpener = std::make_shared<FakeDesktopSettingsOpener>();
};
