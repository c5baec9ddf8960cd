// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AsyncPersistenceFailure.h"
#include "BlockedReasons.h"
#include "ConversationReply.h"
#include "FallbackTranscription.h"
#include "FinishedText.h"
#include "PipelineDeliveryGate.h"
#include "RealtimeFastPathSaveResult.h"
#include "RealtimeLiveStreamHost.h"
#include "RealtimeTranscriptSave.h"
#include "ProviderStopPipeline.h"
#include "RecordingAttemptAlert.h"
#include "RecordingCaptureConfiguration.h"
#include "RecordingEngineControls.h"
#include "RecordingEngineHome.h"
#include "RecordingEngineOperations.h"
#include "RecordingFlowPhase.h"
#include "RecordingStartContext.h"
#include "RewriteTargetResolution.h"
#include "TranscriptDelivery.h"
#include "TranscriptDeliveryHost.h"

#include <QuorvantisLib/capture/CaptureMonitor.h>
#include <QuorvantisLib/configuration/ProcessingModelSelection.h>
#include <QuorvantisLib/diagnostics/RecordingPipelineTrace.h>
#include <QuorvantisLib/intent/SpeechIntent.h>
#include <QuorvantisLib/intent/SpeechIntentClassifier.h>
#include <QuorvantisLib/intent/VoiceShortcuts.h>
#include <QuorvantisLib/permissions/MicrophonePermissionStartGate.h>
#include <QuorvantisLib/projects/ProjectStore.h>
#include <QuorvantisLib/target/PasteTargetResolution.h>
#include <QuorvantisLib/transcription/PCMStreamPipe.h>
#include <QuorvantisLib/transcription/RecordingProvider.h>
#include <QuorvantisLib/transcription/TranscriptionResult.h>
#include <QuorvantisLib/trigger/FnKeyMonitor.h>
#include <QuorvantisLib/trigger/RecordingTrigger.h>

#include <QuorvantisPlatform/shortcuts/KeyCombination.h>

#include <QuorvantisFoundation/PreferencesSuite.h>
#include <QuorvantisFoundation/Scheduler.h>

#include <QFuture>
#include <QJsonValue>
#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class RealtimeTranscriptionClient;
struct RealtimeFinishResult;

// Runs one microphone capture at a time, streams it to the transcription provider, writes it as
// a WAV file at stop and delivers the transcript. Built without a provider it serves the
// library's standalone mode, whose own state and operations live in RecordingEngineStandalone.cpp,
// and whose own global triggers and permission requests live in RecordingEngineTriggers.cpp.
// It lives on the main thread; its published state is read through the getters and announced by
// changed(), which observers read on a later turn of the loop. Every asynchronous result carries
// the capture generation it was made for and changes nothing once a newer capture has begun.
// Transcripts go to their target through the engine's TranscriptDelivery, which reports back
// through the engine's TranscriptDeliveryHost side.
class RecordingEngine : public QObject,
                        public RecordingEngineControls,
                        private TranscriptDeliveryHost,
                        private RealtimeLiveStreamHost {
    Q_OBJECT
public:
    static constexpr int kRecentTranscriptionLimit = 20;
    // The name of the recording shortcut in the global-shortcut package.
    static const QString kRecordingShortcutName;

    // The live realtime text without its recognition artefacts (RealtimeTranscriptRules holds the
    // rules of the standalone mode's realtime text).
    static QString cleanRealtimeArtifactText(QStringView text);

    // The session driver's way to build an engine: its settings live in the home's preferences
    // suite, its files below the home. Reads and makes nothing on disk itself.
    RecordingEngine(const RecordingEngineHome &home,
                    std::shared_ptr<RecordingTranscriptionProvider> transcriptionProvider,
                    RecordingEngineOperations operations, Scheduler &scheduler, QObject *parent = nullptr);

    // The standalone mode: no provider, the settings in the standard preferences store.
    RecordingEngine(QString homePath, bool installsGlobalHandlers, RecordingEngineOperations operations,
                    Scheduler &scheduler, QObject *parent = nullptr);

    // `preferencesSuiteName` names the suite of `preferences`, none for the standard store; no
    // provider is the standalone mode. Makes no folder: the WAV writer makes the audio folder at
    // stop where it is missing.
    RecordingEngine(QString homePath, std::shared_ptr<PreferencesSuite> preferences,
                    std::optional<QString> preferencesSuiteName, bool installsGlobalHandlers,
                    std::shared_ptr<RecordingTranscriptionProvider> transcriptionProvider,
                    RecordingEngineOperations operations, Scheduler &scheduler, QObject *parent = nullptr);

    // Dropping an engine stops nothing: its owner stops or cancels the capture first. It waits for
    // its window-title lookups still running on the blocking pool, since they use the engine's
    // operations and the services behind them, and lets its triggers go: the hold-key monitor
    // stops, and the recording shortcut's grab is released (its handlers then do nothing).
    ~RecordingEngine() override;

    const QString &home() const override { return m_home; }
    const std::optional<QString> &preferencesSuiteName() const { return m_preferencesSuiteName; }
    bool installsGlobalHandlers() const { return m_installsGlobalHandlers; }
    RecordingEngineOperations &operations() { return m_operations; }

    // Published state.
    bool isRecording() const override { return m_isRecording; }
    bool isWarmingUpCapture() const override { return m_isWarmingUpCapture; }
    // A standalone start waits for its own key, read off the main thread, before its capture begins.
    bool isAwaitingOwnKey() const { return m_ownKeyLookupGeneration.has_value(); }
    bool isTranscribing() const override { return m_isTranscribing; }
    bool isPaused() const override { return m_isPaused; }
    bool useFnKey() const { return m_useFnKey; }
    bool intentDetectionEnabled() const { return m_intentDetectionEnabled; }
    bool autoPasteEnabled() const override { return m_autoPasteEnabled; }
    const QString &transcriptionLanguage() const { return m_transcriptionLanguage; }
    const QString &statusMessage() const override { return m_statusMessage; }
    const RecordingFlowPhase &flowPhase() const override { return m_flowPhase; }
    const std::optional<QString> &blockedReason() const override { return m_blockedReasons.joined(); }
    const QList<BlockedReasonEntry> &blockedReasonEntries() const { return m_blockedReasons.entries(); }
    double recordingDuration() const override { return m_recordingDuration; }
    double audioLevel() const override { return m_audioLevel; }
    CaptureInput captureInput() const override { return m_captureInput; }
    const QString &liveTranscriptionText() const override { return m_liveTranscriptionText; }
    const std::optional<QString> &latestAudioPath() const { return m_latestAudioPath; }
    // Where the current capture's WAV goes; none once its pipeline ended or it was cancelled.
    const std::optional<QString> &activeAudioPath() const { return m_activeAudioPath; }
    const QList<TranscriptionResult> &recentTranscriptions() const override { return m_recentTranscriptions; }
    // Newest first, at most RecentPaste::kLimit.
    const QList<RecentPaste> &recentPastes() const override { return m_recentPastes; }
    void clearRecentPastes() override;

    // Published state of the standalone mode; it stays empty with a provider.
    const std::optional<ConversationReply> &conversationReply() const { return m_conversationReply; }
    void setConversationReply(std::optional<ConversationReply> reply);
    // Raised by one, wrapping around, for each recording the standalone pipeline stores.
    quint64 persistedRecordingRevision() const { return m_persistedRecordingRevision; }
    void raisePersistedRecordingRevision();
    // The standalone mode's intent classifier and answerer, built on first use and then kept. Its
    // key is the one openAIAPIKeyProvider() finds; its requests go where the operations say.
    const std::shared_ptr<SpeechIntentClassifier> &intentClassifier();
    // Text finishing's way with a question: it is answered instead of typed out, the answer is
    // published in conversationReply() and the status tells the outcome. Returns at once;
    // `deliveryCompleted` runs exactly once when the answer has been handled, also when the engine
    // is gone by then. Main thread only.
    void runConversationMode(const QString &question, const RecordingProcessingConfiguration &processingConfiguration,
                             const std::optional<RecordingPipelineTrace> &pipelineTrace,
                             std::optional<quint64> pipelineGeneration, std::function<void()> deliveryCompleted);
    // Brings the target back to the front and, when it still shows the selection captured at start,
    // answers with the text to rewrite. Main thread; holds the engine weakly: an engine gone by the
    // call answers `targetAppMissing`.
    using RewriteSelectionResolver = std::function<QCoro::Task<RewriteTargetResolution>(
        std::optional<QString> targetAppBundleIdentifier, std::optional<qint32> targetAppPid,
        std::shared_ptr<const AccessibilitySelectionToken> selectionToken, std::optional<quint64> pipelineGeneration)>;
    // Made on first use; a replacement applies to the next command.
    const RewriteSelectionResolver &rewriteSelectionResolver();
    void setRewriteSelectionResolver(RewriteSelectionResolver resolver) { m_rewriteSelectionResolver = std::move(resolver); }
    // Text finishing's way with an instruction about the selected text: the companion rewrites the
    // selection captured at start and the result is pasted over it while it is still selected.
    // Returns at once; `deliveryCompleted` runs exactly once, also when the engine is gone by then.
    // Main thread only.
    void runCommandMode(const QString &instruction, const std::optional<QString> &targetAppBundleIdentifier,
                        std::optional<qint32> targetAppPid,
                        std::shared_ptr<const AccessibilitySelectionToken> selectionToken,
                        const std::optional<QString> &canonicalProjectId,
                        const RecordingProcessingConfiguration &processingConfiguration,
                        const std::optional<RecordingPipelineTrace> &pipelineTrace,
                        std::optional<quint64> pipelineGeneration, std::function<void()> deliveryCompleted);
    // Hands a standalone capture's final text to the user, once for its pipeline generation: a
    // matching voice shortcut's content, else, with intent detection on, what the local screen or
    // the classifier decides (dictation, an answer or a rewrite of the selection), failing closed
    // to typing out the raw transcript. Returns at once; a classification goes on in a task
    // holding the engine weakly. `deliveryCompleted` runs exactly once on every road, also when
    // the engine is gone by then. Every caller passes the pipeline generation. Main thread only.
    void finishWithText(FinishedText finished);
    // A pending classification, answer or rewrite may be given up while no paste is scheduled or
    // settling; giving it up keeps the transcript in the recent list and lets the work in flight
    // find itself stale.
    bool canCancelIntentDelivery() const;
    void cancelIntentProcessing();
    // The voice shortcuts a client of the library assigns; none means no shortcut matching.
    VoiceShortcuts *voiceShortcuts() const { return m_voiceShortcuts; }
    void setVoiceShortcuts(VoiceShortcuts *shortcuts) { m_voiceShortcuts = shortcuts; }

    // The standalone pipeline's hand-overs to the companion (RecordingEngineFastPathSave.cpp,
    // RecordingEngineCompanionTranscription.cpp, RecordingEngineScratchFiles.cpp).
    using RealtimeDeliverStep = std::function<QCoro::Task<void>(QString text)>;
    using RealtimePersistStep = std::function<QCoro::Task<RealtimeFastPathSaveResult>()>;
    using RealtimePersistenceCompleted = std::function<void(RealtimeFastPathSaveResult result)>;
    // Delivers `text`, then saves it, then hands the save's result to `persistenceCompleted`, all
    // on the main thread in one task started on a later turn; the save starts only once the
    // deliver step has returned. The returned handle may be dropped.
    static SharedTask<void> deliverRealtimeBeforePersistence(QString text, RealtimePersistStep persist,
                                                             RealtimeDeliverStep deliver,
                                                             RealtimePersistenceCompleted persistenceCompleted);
    // The deliver step of a fast-path text: finishWithText, and back when its delivery completed.
    // An engine gone by then delivers nothing.
    static QCoro::Task<void> deliverFinishedText(QPointer<RecordingEngine> engine, FinishedText finished);
    // Writes the capture's WAV file and the text's temporary file, then stores both through the
    // companion's "save-text" on the companion run pool. Never throws; the temporary file is
    // removed when the save ends.
    static QCoro::Task<RealtimeFastPathSaveResult> saveRealtimeTranscript(RealtimeTranscriptSave save);
    // The completion step of a fast-path save: a stored recording counts, a failed save starts the
    // recovery of `capture` (whose error is filled in here). Main thread.
    void completeRealtimePersistence(const RealtimeFastPathSaveResult &result, AsyncPersistenceFailure capture);
    // The text was pasted but its save failed: writes the capture's WAV when it is missing and has
    // the companion transcribe and store it in the background, telling the outcome in the status.
    void recoverAsyncPersistenceFailure(const AsyncPersistenceFailure &failure);
    // A status of work that ends after the pipeline moved on: dropped and logged for a superseded
    // generation, or while a recording or a transcription runs.
    void updateBackgroundRecoveryStatus(const QString &message, DeliveryStatusKind kind, quint64 pipelineGeneration);
    // Writes recordedPCM as a 24 kHz mono 16-bit WAV at `path`; false without PCM or on failure,
    // which is logged and shown.
    bool writeCapturedWAV(const QString &path);
    // Transcribes and stores a WAV file through the companion's "transcribe" on the companion run
    // pool and returns at once; the outcome is delivered, or only told in the status line.
    void fallbackTranscribe(FallbackTranscription transcription);
    // Writes `text` to a new private file "realtime-<UUID>.txt" in the home's companion scratch
    // folder, made private when missing, and returns its path; the caller removes it. Throws.
    static QString writeTemporaryTranscript(const QString &text, const QString &homePath);
    // The path when a file is there, else the path after writing `pcmData` there as a 24 kHz mono
    // 16-bit WAV; none without a path or PCM, or when the write fails. Blocking; never throws.
    static std::optional<QString> ensureBackgroundRecoveryAudio(const std::optional<QString> &audioPath,
                                                                const QByteArray &pcmData);

    // The generation whose routed delivery is still pending; the engine counts as busy meanwhile.
    const std::optional<quint64> &intentDeliveryPendingGeneration() const { return m_intentDeliveryPendingGeneration; }
    void setIntentDeliveryPendingGeneration(std::optional<quint64> generation);
    // Whether the key of the engine's own trigger is held; set by its key handlers, cleared with
    // each attempt. A start by the shortcut marks its key held.
    bool keyboardShortcutIsDown() const { return m_keyboardShortcutIsDown; }
    void setKeyboardShortcutIsDown(bool down) { m_keyboardShortcutIsDown = down; }
    bool fnKeyIsDown() const { return m_fnKeyIsDown; }
    void setFnKeyIsDown(bool down) { m_fnKeyIsDown = down; }
    // The live realtime text and the PCM of the current capture; emptied at each capture start.
    const QString &streamingText() const override { return m_streamingText; }
    const QByteArray &recordedPCM() const { return m_recordedPCM; }
    // The own-key realtime client of the current capture, made at its start when a key is found.
    const std::shared_ptr<RealtimeTranscriptionClient> &realtimeClient() const { return m_realtimeClient; }
    // The standalone mode's project stores, set and owned by its host: `projectStore` files each
    // capture under its active project, which a capture's window title or target application
    // may choose; `globalRecordingPreferences`, when set, gives every capture its clean-up prompt
    // and mode instead. An engine with a provider reads neither.
    ProjectStore *projectStore() const { return m_projectStore; }
    void setProjectStore(ProjectStore *store) { m_projectStore = store; }
    ProjectStore *globalRecordingPreferences() const { return m_globalRecordingPreferences; }
    void setGlobalRecordingPreferences(ProjectStore *store) { m_globalRecordingPreferences = store; }
    // Those of a capture started now: the global store's prompt and mode, else the project
    // store's effective ones, else none and "auto".
    RecordingCleanupPreferences recordingCleanupPreferences() const;

    // Settings; each change is stored in the preferences suite at once.
    void setAutoPasteEnabled(bool enabled) override;
    void setTranscriptionLanguage(const QString &language) override;
    void setIntentDetectionEnabled(bool enabled);
    void setUseFnKey(bool enabled);
    // The value stored under `key` in the engine's store, of any type. A store has no search list
    // of other domains, so with or without a suite name this reads the store itself.
    std::optional<QJsonValue> storedPreference(const QString &key) const;

    // Capture state the session driver reads.
    quint64 recordingGeneration() const override { return m_recordingGeneration; }
    bool captureIsActive() const override { return m_isWarmingUpCapture || m_isRecording; }
    bool canStartRecording() const override;
    const std::optional<QString> &targetAppBundleIdentifier() const { return m_targetAppBundleIdentifier; }
    const std::optional<qint32> &targetAppPid() const { return m_targetAppPid; }
    const PasteTargetGenerationTables &pasteTargets() const override { return m_pasteTargets; }
    const PipelineDeliveryGate &pipelineDeliveryGate() const { return m_pipelineDeliveryGate; }
    // The running capture's target and start context, from its start until its stop takes it.
    const std::optional<RecordingCaptureConfiguration> &activeCaptureConfiguration() const
    {
        return m_activeCaptureConfiguration;
    }

    // The key pressed after a verified paste of the next stopped capture; the session driver sets
    // it before it stops, and every start, stop and cancel clears it.
    const std::optional<RecordingSubmitKey> &automaticSubmitKey() const { return m_automaticSubmitKey; }
    void setAutomaticSubmitKey(std::optional<RecordingSubmitKey> key) override { m_automaticSubmitKey = key; }
    // The keys of stopped captures, by generation, until their delivery takes them.
    const std::map<quint64, RecordingSubmitKey> &automaticSubmitKeysByGeneration() const
    {
        return m_automaticSubmitKeysByGeneration;
    }
    const std::optional<SecureInputState> &lastPasteSecureInputProbe() const
    {
        return m_delivery.lastPasteSecureInputProbe();
    }

    // Pastes `text` as the user asked, also with auto-paste off; never presses a submit key.
    void pasteIntoFrontApp(const QString &text, const std::optional<QString> &targetAppBundleIdentifier,
                           std::optional<qint32> targetAppPid, bool restoreClipboard,
                           const std::optional<QString> &captureID);
    // Puts `text` on the clipboard without pasting; true when it was read back unchanged.
    QCoro::Task<bool> copyToClipboard(const QString &text);

    QString microphonePermissionLabel() const;
    QString accessibilityPermissionLabel() const;

    void startRecording(RecordingTrigger trigger, const RecordingPasteTargetSelection &pasteTarget) override;
    // A held start trigger was released before the capture ran: abandons a warming capture, or
    // resets an attempt that still waits for the microphone answer.
    void cancelPendingStart();
    // Ends the capture and transcribes it. No selection keeps the target frozen at start.
    void stopAndTranscribe(const std::optional<RecordingPasteTargetSelection> &pasteTarget = std::nullopt) override;
    // Discards the capture in whatever phase it is.
    void cancelRecording() override;
    // Starts a capture when idle, otherwise stops.
    void toggleRecording();
    void togglePause() override;
    QMetaObject::Connection subscribe(QObject *context, std::function<void()> onChange) override;

    void setBlockedReason(const std::optional<QString> &message, BlockedReasonSource source,
                          std::optional<quint64> generation = std::nullopt) override;
    void expireStaleDeliveryBlockedReason();
    // At rest, shows the blocked reasons (or "Ready") and returns the phase to idle.
    void updateStatus();

    // The triggers an engine with global handlers owns: the recording shortcut and the hold key
    // (`fnKey`), each held to record. A release stops the capture its own trigger started, or
    // cancels that start when no audio came yet.
    void handleTriggerRelease(RecordingTrigger trigger);
    // Sets or clears the `hotkey` reason: whether another client holds the stored shortcut.
    void refreshHotkeyDiagnostics();
    // With global handlers only: runs the hold-key monitor while `useFnKey` is on, else stops it,
    // and keeps the `fnKey` reason. A failed start may ask for Accessibility once per process
    // when `allowAutomaticPrompt`.
    void updateFnMonitor(bool allowAutomaticPrompt);
    void refreshTriggerDiagnostics();
    // The diagnostic lines of the triggers: their bindings, and a press the engine was too busy
    // to take.
    void logResolvedTrigger();
    void logIgnoredTrigger(RecordingTrigger trigger);

    // The permission requests and settings pages the engine's own settings offer. The answers
    // arrive as the status message, and the engine announces a change once more so that the
    // permission labels are read again.
    void requestMicrophonePermission();
    void requestAccessibilityPermission();
    void openMicrophoneSettings();
    void openAccessibilitySettings();
    // "Privacy_Microphone" opens the desktop's microphone-privacy page where it has one;
    // "Privacy_Accessibility" switches the desktop's accessibility support on. Any other anchor,
    // or a page the desktop does not have, does nothing.
    void openPrivacySettings(const QString &paneAnchor);

Q_SIGNALS:
    void changed();

private:
    std::optional<RecordingSubmitKey> takeAutomaticSubmitKey(quint64 generation) override;
    void showDeliveryStatus(const QString &message, const RecordingFlowPhase &phase) override;
    void addRecentPaste(RecentPaste paste) override;
    void deliveryBusyWillChange() override;

    void log(const QString &message) const;
    // The delivery's one status rule, also for the standalone mode's routed deliveries.
    void updateDeliveryStatus(const QString &message, DeliveryStatusKind kind, std::optional<quint64> generation);
    static QCoro::Task<void> answerConversation(QPointer<RecordingEngine> engine,
                                                std::shared_ptr<SpeechIntentClassifier> classifier, QString question,
                                                QString model, std::optional<RecordingPipelineTrace> pipelineTrace,
                                                std::optional<quint64> pipelineGeneration, quint64 pendingGeneration,
                                                std::function<void()> deliveryCompleted);
    struct CommandRewriteJob;
    static QCoro::Task<void> rewriteSelection(QPointer<RecordingEngine> engine, RewriteSelectionResolver resolver,
                                              std::shared_ptr<const CommandRewriteJob> job);
    static QCoro::Task<RewriteTargetResolution>
    resolveRewriteSelection(QPointer<RecordingEngine> engine, std::optional<QString> targetAppBundleIdentifier,
                            std::optional<qint32> targetAppPid,
                            std::shared_ptr<const AccessibilitySelectionToken> selectionToken,
                            std::optional<quint64> pipelineGeneration);
    // The built-in post-capture pipeline of an engine without a provider
    // (RecordingEngineBuiltInPipeline.cpp): what the stop hands it.
    struct BuiltInPipelineStop {
        std::shared_ptr<PCMRecordingSource> recorder;
        std::shared_ptr<PCMStreamPipe> pipe;
        RecordingPipelineTrace trace;
        std::shared_ptr<RealtimeTranscriptionClient> realtimeClient;
        // With the paste target validated at stop.
        RecordingCaptureConfiguration configuration;
        std::optional<QString> audioPath;
        quint64 pipelineGeneration = 0;
    };
    // Starts the pipeline's task on a later turn; it ends early when the engine is gone.
    void startBuiltInPipeline(BuiltInPipelineStop stop);
    static QCoro::Task<void> runBuiltInPipeline(QPointer<RecordingEngine> engine, BuiltInPipelineStop stop);
    // The save-first road once the companion saved, or failed to save, the realtime text.
    void settleSavedRealtimeText(const RealtimeFastPathSaveResult &saved, const QString &realtimeText,
                                 const std::optional<QString> &audioPath, FinishedText capture);
    // The full-audio road: the capture's WAV to the companion, or "No audio captured".
    void transcribeCapturedAudio(const std::optional<QString> &audioPath, const RealtimeFinishResult &finishResult,
                                 const std::optional<QString> &preview, const FinishedText &capture);
    static FallbackTranscription companionTranscription(const QString &audioPath,
                                                        const std::optional<QString> &realtimeText,
                                                        const FinishedText &capture);
    // A routed result of `generation` is stale once another capture began or one is running.
    bool isStalePipelineGeneration(std::optional<quint64> generation) const;
    // In RecordingEngineTextFinishing.cpp. Carries out a routed action for a finished text; the
    // transcript has its recent entry already when `transcriptRetainedInRecent`.
    void executeRoutedAction(const RoutedSpeechAction &action, IntentDecisionOrigin origin,
                             bool transcriptRetainedInRecent, FinishedText finished);
    void pasteAsDictation(const QString &text, const FinishedText &finished);
    static QCoro::Task<void> classifyIntent(QPointer<RecordingEngine> engine,
                                            std::shared_ptr<SpeechIntentClassifier> classifier, FinishedText finished);
    void settleIntentClassification(const IntentClassificationOutcome &outcome, FinishedText finished);
    // A new front entry of the recent list for the finished text's project, without capture or
    // audio.
    void addRecentTranscription(const QString &rawText, const std::optional<QString> &processedText,
                                const FinishedText &finished);
    // Gives the newest entry with `rawText` the processed text, in its place; none changes nothing.
    void attachProcessedTextToRecentTranscription(const QString &rawText, const std::optional<QString> &processedText);
    struct CompanionTranscriptionOutcome;
    void settleFallbackTranscription(const FallbackTranscription &transcription,
                                     const CompanionTranscriptionOutcome &outcome);
    void settleConversation(const ConversationAnswerOutcome &outcome, const QString &question,
                            const std::optional<RecordingPipelineTrace> &pipelineTrace,
                            std::optional<quint64> pipelineGeneration, quint64 pendingGeneration);

    // In RecordingEngineTriggers.cpp.
    void installGlobalTriggers();
    void releaseGlobalTriggers();
    // Calls `handler` on the engine while it lives; the installed triggers hold it no longer.
    std::function<void()> weakHandler(void (RecordingEngine::*handler)());
    void shortcutKeyDown();
    void shortcutKeyUp();
    void fnKeyDown();
    void fnKeyUp();
    // Starts a capture for a pressed trigger when one may start, otherwise logs the press.
    void startFromTrigger(RecordingTrigger trigger);
    void refreshFnMonitorHealth();
    std::optional<KeyCombination> storedRecordingShortcut() const;
    bool isSystemReserved(const KeyCombination &shortcut) const;
    QString fnKeyBlockedReason() const;
    // Looks up the own OpenAI key afresh at every call, off the main thread (OwnConfigurationLookup): the
    // environment, the keyring without a prompt, the standard store's value and the home's own
    // files; "" without one.
    const SpeechIntentClassifier::ApiKeyProvider &openAIAPIKeyProvider();
    // Awaits the own key of the capture start of `generation`, then begins its capture unless the
    // start was given up meanwhile; a failed lookup begins it without live streaming.
    static QCoro::Task<void> beginCaptureWithOwnKey(QPointer<RecordingEngine> engine,
                                                    SpeechIntentClassifier::ApiKeyProvider lookup,
                                                    SharedTask<RecordingStartResolvedContext> startContext,
                                                    quint64 generation);
    // Gives up a capture start that waits for its own key; false when none waits.
    bool abandonOwnKeyWait(const QString &reason);
    // Starts the capture's live stream over `client` and keeps its handle in m_streamingTask.
    void beginRealtimeStreaming(const std::shared_ptr<RealtimeTranscriptionClient> &client,
                                const QString &transcriptionLanguage);
    // Stops and lets go of the capture's client, and wakes its live stream, which then ends.
    void stopRealtimeStreaming();
    // Auto-paste is read and stored only with a provider or in the user's own home folder.
    bool storesAutoPaste() const;
    // The standalone language: the environment's, else the stored one, else config.json's.
    QString standaloneTranscriptionLanguage(const std::optional<QString> &storedLanguage) const;
    // Also keeps the language in config.json; a failed write leaves it to the preferences.
    void saveStandaloneLanguage(const QString &language) const;
    // The models and texts of config.json and the environment, config.json read off the main
    // thread (OwnConfigurationLookup).
    SharedTask<ProcessingModelSelection> standaloneProcessingSelection() const;
    static void takeProcessingSelection(RecordingProcessingConfiguration &processing,
                                        const ProcessingModelSelection &selection);
    // For the current capture: makes the project that its window title or target application
    // names the active one, and logs a project store that cannot be relied on.
    void selectCaptureProject(ProjectStore &store, const std::optional<QString> &windowTitle,
                              const std::optional<QString> &bundleId) const;
    // Whether the key of a held trigger is still down; a manual start needs no key.
    bool triggerIsHeld(RecordingTrigger trigger) const;
    void persist(const QString &key, const QJsonValue &value);
    void setStatus(const QString &message, const RecordingFlowPhase &phase);
    void setStatusMessage(const QString &message) override;
    void showStreamingText(const QString &raw, const QString &cleaned) override;
    void setFlowPhase(const RecordingFlowPhase &phase);
    // Stores a published value and announces it when it changed.
    template<typename T>
    void publish(T &field, T value)
    {
        if (field == value)
            return;
        field = std::move(value);
        Q_EMIT changed();
    }

    // Records the capture's target; returns the process whose window title the start looks up.
    std::optional<qint32> freezePasteTarget(quint64 generation, const RecordingPasteTargetSelection &pasteTarget);
    SharedTask<RecordingStartResolvedContext> startContextTask(std::optional<qint32> snapshotPid);
    void requestMicrophoneAccess(RecordingTrigger trigger, SharedTask<RecordingStartResolvedContext> startContext);
    void handleMicrophoneAnswer(const QUuid &requestID, bool granted, RecordingTrigger trigger,
                                SharedTask<RecordingStartResolvedContext> startContext);
    // A provider engine's capture begins at once; a standalone one's once its own key is known.
    void startNativeRecording(SharedTask<RecordingStartResolvedContext> startContext);
    // Begins the capture, streaming it live with `apiKey` when there is one.
    void beginNativeCapture(SharedTask<RecordingStartResolvedContext> startContext, const QString &apiKey);
    void confirmFirstAudio(quint64 generation);
    void tickCapture();

    RecordingCaptureConfiguration retargetedAtStop(const RecordingCaptureConfiguration &configuration,
                                                   const RecordingPasteTargetSelection &selection);
    QCoro::Task<void> transcribeWithProvider(ProviderStopPipeline::Inputs inputs,
                                             RecordingCaptureConfiguration captureConfiguration,
                                             quint64 generation, CancellationToken cancellation);
    void recordTranscription(const TranscriptionResult &result);
    void deliverTranscript(const QString &text, const RecordingCaptureConfiguration &captureConfiguration,
                           const QString &captureID, const RecordingPipelineTrace &trace, quint64 generation);
    void finish(const QString &status);
    void failPipeline(const QString &status);
    void discloseLengthLimit();

    void abandonWarmingCapture(const QString &reason, std::optional<RecordingAttemptAlert> alert);
    // A stream that opened but never delivered (its sound server went away before its first
    // audio, its source is suspended) ends as a start that failed: there is no audio to keep.
    void failStartWithoutAudio();
    void discloseEmptyAttempt(RecordingAttemptAlert alert);
    void cancelProviderSession();
    void tearDownCapture();
    void resetRecordingIntent();

    const QString m_home;
    const std::shared_ptr<PreferencesSuite> m_preferences;
    const std::optional<QString> m_preferencesSuiteName;
    const bool m_installsGlobalHandlers;
    const std::shared_ptr<RecordingTranscriptionProvider> m_transcriptionProvider;
    RecordingEngineOperations m_operations;
    Scheduler &m_scheduler;
    // Idle until updateFnMonitor() starts it; only an engine with global handlers does.
    FnKeyMonitor m_fnMonitor{m_scheduler, m_operations.holdKeyEventSources(m_operations.holdKeyName)};
    // The hold-key health check of an engine with global handlers, every 5 seconds while it lives.
    ScheduledTimer m_permissionRetryTimer;
    // Window-title lookups on the blocking pool that may still be running.
    QList<QFuture<std::optional<QString>>> m_titleLookups;
    RewriteSelectionResolver m_rewriteSelectionResolver;

    bool m_isRecording = false;
    bool m_isWarmingUpCapture = false;
    bool m_isTranscribing = false;
    bool m_isPaused = false;
    bool m_useFnKey = false;
    bool m_intentDetectionEnabled = false;
    bool m_autoPasteEnabled = true;
    QString m_transcriptionLanguage = QStringLiteral("en");
    QString m_statusMessage = QStringLiteral("Starting...");
    RecordingFlowPhase m_flowPhase = RecordingFlowPhase::idle();
    BlockedReasons m_blockedReasons;
    double m_recordingDuration = 0;
    double m_audioLevel = 0;
    CaptureInput m_captureInput = CaptureInput::sound;
    QString m_liveTranscriptionText;
    std::optional<QString> m_latestAudioPath;
    QList<TranscriptionResult> m_recentTranscriptions;
    QList<RecentPaste> m_recentPastes;
    std::optional<ConversationReply> m_conversationReply;
    quint64 m_persistedRecordingRevision = 0;

    quint64 m_recordingGeneration = 0;
    std::optional<RecordingTrigger> m_activeTrigger;
    MicrophonePermissionStartGate m_microphonePermissionStartGate;
    // The generation whose capture start waits for the own key, read off the main thread.
    std::optional<quint64> m_ownKeyLookupGeneration;
    std::optional<QString> m_targetAppBundleIdentifier;
    std::optional<qint32> m_targetAppPid;
    PasteTargetGenerationTables m_pasteTargets;
    PipelineDeliveryGate m_pipelineDeliveryGate;
    std::optional<RecordingSubmitKey> m_automaticSubmitKey;
    std::map<quint64, RecordingSubmitKey> m_automaticSubmitKeysByGeneration;
    std::optional<quint64> m_intentDeliveryPendingGeneration;
    bool m_keyboardShortcutIsDown = false;
    bool m_fnKeyIsDown = false;
    // The generation whose capture was stopped at the longest length that can be saved, until its
    // pipeline ends and the alert is shown.
    std::optional<quint64> m_lengthLimitGeneration;
    TranscriptDelivery m_delivery{*this, m_operations, m_scheduler};

    std::shared_ptr<CaptureMonitor> m_captureMonitor = std::make_shared<CaptureMonitor>();
    std::optional<RecordingCaptureConfiguration> m_activeCaptureConfiguration;
    std::shared_ptr<RecordingTranscriptionSession> m_providerSession;
    std::optional<RecordingProviderSessionConfiguration> m_providerConfiguration;
    std::optional<CancellationSource> m_providerCompletion;
    std::shared_ptr<PCMRecordingSource> m_nativeRecorder;
    std::shared_ptr<PCMStreamPipe> m_pcmStreamPipe;
    ScheduledTimer m_recordingTimer;
    CaptureInputWatch m_captureInputWatch;
    std::optional<QString> m_activeAudioPath;
    QString m_streamingText;
    QByteArray m_recordedPCM;
    SpeechIntentClassifier::ApiKeyProvider m_openAIAPIKeyProvider;
    std::shared_ptr<SpeechIntentClassifier> m_intentClassifier;
    std::shared_ptr<RealtimeTranscriptionClient> m_realtimeClient;
    // Wakes the live stream of the current capture.
    std::optional<CancellationSource> m_streamingTask;
    QPointer<ProjectStore> m_projectStore;
    QPointer<ProjectStore> m_globalRecordingPreferences;
    QPointer<VoiceShortcuts> m_voiceShortcuts;
};
