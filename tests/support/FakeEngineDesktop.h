// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisLib/engine/RecordingEngineOperations.h>
#include <QuorvantisLib/permissions/AccessibilityPromptGate.h>
#include <QuorvantisLib/target/FrontmostAppSnapshot.h>
#include <QuorvantisLib/target/PasteApplicationObservation.h>

#include <QuorvantisFoundation/Clock.h>

#include <tests/support/FakeDesktop.h>
#include <tests/support/FakeRecorder.h>

#include <map>

// Everything a recording engine asks of the desktop, faked: fake recorders, a fake desktop for
// delivery, and what start and stop see. The microphone is allowed, the screen is unlocked and
// nothing is in front unless a test says otherwise.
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
};
