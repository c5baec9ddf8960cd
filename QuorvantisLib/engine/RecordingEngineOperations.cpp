// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingEngineOperations.h"

#include <QuorvantisLib/capture/NativePCMRecorder.h>
#include <QuorvantisLib/target/FocusedWindowTitle.h>

#include <QuorvantisPlatform/AccessibilityTrust.h>
#include <QuorvantisPlatform/SystemAudioInput.h>
#include <QuorvantisPlatform/WindowTitles.h>
#include <QuorvantisPlatform/linux/XdgDesktopSettingsOpener.h>

#include <QuorvantisFoundation/Clock.h>

// Fills a set of operations with the desktop's services and leaves the struct's defaults in the
// fields it does not assign, such as the byte limit and the hold key. The closures do their work
// when the engine calls them, not while the set is built. The set points into the services it was
// given and owns none of them.
RecordingEngineOperations systemRecordingEngineOperations(const PasteDeliveryDesktop &desktop,
                                                          const WindowTitles &titles)
{
    ApplicationWorkspace &workspace = *desktop.workspace;
    RecordingEngineOperations operations;
    operations.microphoneAuthorization = [] { return MicrophoneAuthorization::authorized; };
    operations.requestMicrophoneAccess = [](std::function<void(bool)> answer) { answer(true); };
    operations.accessibilityTrustCheck = [] { return isAccessibilityTrusted(); };
    operations.protectedOperationTrust = [] { return AccessibilityPromptGate::processShared().trustForProtectedOperation(); };
    operations.pasteFallbackWriter = defaultPasteFallbackWriter(*desktop.clipboard);
    operations.deliveryDesktop = desktop;
    operations.frontmostAppSnapshot = defaultFrontmostAppSnapshot(workspace);
    operations.pasteTargetApplicationLookup = defaultPasteTargetApplicationLookup(workspace);
    // Holds the caller's object by reference, so a temporary passed as titles would dangle once
    // this function returns.
    operations.focusedWindowTitleLookup = [&titles](qint32 pid) { return focusedWindowTitle(titles, pid); };
    // Only the pointer is copied: the closure needs the accessibility service itself, not the
    // desktop argument, which may be gone by the time a capture starts.
    operations.selectionCapture = [accessibility = desktop.accessibility](qint32 pid) {
        return AccessibilitySelectionToken::capture(*accessibility, pid, systemClock());
    };
    // Each call makes a new recorder, so no recorder carries state from one capture into the next.
    operations.recorderFactory = [](PCMChunkHandler onChunk) -> std::shared_ptr<PCMRecordingSource> {
        return std::make_shared<NativePCMRecorder>(makeSystemAudioInput(), std::move(onChunk));
    };
    operations.providerAudioWriter = writeCaptureWav;
    operations.requestAccessibilityTrust = [] { return AccessibilityPromptGate::processShared().requestExplicitly(); };
    operations.settingsOpener = std::make_shared<XdgDesktopSettingsOpener>();
    return operations;
}
