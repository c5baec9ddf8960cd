// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CommandRewrite.h"

#include <QuorvantisLib/capture/CaptureWav.h>
#include <QuorvantisLib/delivery/PasteDeliveryDesktop.h>
#include <QuorvantisLib/delivery/PasteFallbackWriter.h>
#include <QuorvantisLib/intent/SpeechIntentClassifier.h>
#include <QuorvantisLib/permissions/AccessibilityPromptGate.h>
#include <QuorvantisLib/permissions/MicrophoneAuthorization.h>
#include <QuorvantisLib/realtime/RealtimeTranscriptionClient.h>
#include <QuorvantisLib/selection/AccessibilitySelectionToken.h>
#include <QuorvantisLib/target/PasteTargetWorkspaceAccess.h>
#include <QuorvantisLib/transcription/RecordingProvider.h>

#include <QuorvantisPlatform/HoldKeyEventSource.h>
#include <QuorvantisPlatform/SecretStore.h>

#include <QuorvantisFoundation/FilePaths.h>

#include <QProcessEnvironment>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DesktopSettingsOpener;
class GlobalShortcuts;
class WindowTitles;

// The engine's operations that touch the system, injected at construction so that tests replace
// them. Each can also be replaced later through RecordingEngine::operations().
struct RecordingEngineOperations {
    std::function<MicrophoneAuthorization()> microphoneAuthorization;
    // Asks the user for the microphone; `answer` may be called on any thread.
    std::function<void(std::function<void(bool granted)> answer)> requestMicrophoneAccess;
    // Callable from any thread.
    std::function<bool()> accessibilityTrustCheck;
    // Trust for a paste, which may ask the user once per process.
    std::function<AccessibilityTrustResult()> protectedOperationTrust;
    PasteFallbackWriter pasteFallbackWriter;
    PasteDeliveryDesktop deliveryDesktop;
    FrontmostAppSnapshotProvider frontmostAppSnapshot;
    PasteTargetApplicationLookup pasteTargetApplicationLookup;
    // Title of the focused window of a process; callable from any thread.
    std::function<std::optional<QString>(qint32 pid)> focusedWindowTitleLookup;
    // The text selected in a process when a standalone capture starts, awaited on the main thread;
    // none when nothing is given.
    std::function<QCoro::Task<std::shared_ptr<const AccessibilitySelectionToken>>(qint32 pid)> selectionCapture;
    // Runs the companion for a rewrite of a selected text; callable from any thread.
    CommandCLI commandCLI = runCommandCLI;
    // Where the standalone pipeline's companion runs find the companion; the installed one when empty.
    CLIRunner::RunServices companionServices;
    RecorderFactory recorderFactory;
    // Writes a capture's WAV file; callable from any thread.
    ProviderAudioWriter providerAudioWriter;
    // The most PCM one capture keeps: the longest WAV payload that can be saved, about 24 hours.
    qint64 maximumCaptureBytes = qint64(kMaxWavPayloadBytes);
    // The user's own home folder; a standalone engine keeps the user's auto-paste setting only
    // when it runs there.
    std::function<QString()> userHomeDirectory = ::userHomeDirectory;
    // The environment a standalone engine reads its language and processing settings from.
    std::function<QProcessEnvironment()> processEnvironment = QProcessEnvironment::systemEnvironment;
    // Where a standalone engine's live transcription goes with the user's own key, and its
    // connections: WebSockets on the engine's scheduler when none are given.
    RealtimeEndpoint realtimeEndpoint;
    HostedSocketFactory realtimeSockets;
    // Where a standalone engine's intent classifier and answerer send their chat requests, and
    // how: one HttpClient exchange each on the engine's scheduler when no transport is given.
    ChatCompletionsEndpoint chatEndpoint;
    SpeechIntentClassifier::Transport chatTransport;
    // The keyring the own key is read from, never with a prompt; the desktop's when none.
    std::shared_ptr<SecretStore> secrets;

    // The triggers of an engine that installs global handlers. The global-shortcut package keeps
    // the recording shortcut in the store its host chose; without one no shortcut is installed.
    std::shared_ptr<GlobalShortcuts> globalShortcuts;
    // The key held to record (an X keysym name) and the ways of observing it, tried in order.
    QString holdKeyName = QString(kDefaultHoldKeyName);
    std::function<std::vector<HoldKeyEventSourceCandidate>(const QString &holdKeyName)> holdKeyEventSources
        = systemHoldKeyEventSourceCandidates;
    // The user asked for Accessibility trust: switches the desktop's accessibility support on
    // through the process's prompt gate and checks again.
    std::function<AccessibilityTrustResult()> requestAccessibilityTrust;
    // Opens a page of the desktop's settings; none opens nothing.
    std::shared_ptr<DesktopSettingsOpener> settingsOpener;
};

// The desktop's own operations: the microphone (always allowed on a desktop session), trust as an
// X11 display with XTEST and the desktop's accessibility on, asked through the process's prompt
// gate, the workspace's applications and window titles, the native recorder, the WAV writer, the
// hold key observed on the X display, the desktop's settings programs, and delivery on `desktop`.
// No global-shortcut package: a host that installs global handlers gives its own. Every service of
// `desktop` and `titles` must outlive the engine.
RecordingEngineOperations systemRecordingEngineOperations(const PasteDeliveryDesktop &desktop,
                                                          const WindowTitles &titles);
