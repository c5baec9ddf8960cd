// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingEngine.h"

#include "BlockingOperation.h"
#include "RecordingAudioName.h"

#include <QuorvantisLib/capture/CaptureLengthLimitError.h>
#include <QuorvantisLib/diagnostics/NativeAppLog.h>
#include <QuorvantisLib/realtime/RealtimeTranscriptionClient.h>
#include <QuorvantisPlatform/network/QtHostedSocket.h>

#include <QuorvantisFoundation/DeferredLauncher.h>
#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisFoundation/MainThread.h>
#include <QuorvantisFoundation/ErrorDescription.h>
#include <QuorvantisFoundation/Uuid.h>

#include <QCoreApplication>
#include <QPointer>

using namespace std::chrono_literals;

namespace {
// Takes a dictation from trigger to delivered text. startRecording freezes the paste target and
// the start context and settles the microphone permission; a standalone engine then looks up the
// user's own key, and beginNativeCapture wires session or live client, pipe, monitor and recorder
// together. The capture warms up until its first audio, records, and at stop goes to the provider
// pipeline or the built-in one. Late callbacks carry the m_recordingGeneration they began with and
// are dropped when it has moved on. canStartRecording holds back a new capture until the last one
// is delivered, so each ending must clear the flags it reads.
const QString kAutoPasteKey = QStringLiteral("quorvantisAutoPaste");
const QString kIntentDetectionKey = QStringLiteral("intentDetectionEnabled");
const QString kLanguageKey = QStringLiteral("quorvantisLanguage");
const QString kUseFnKeyKey = QStringLiteral("useFnKey");

// Per-generation records are pruned to the newest ones once a table grows past this.
constexpr std::size_t kMaxGenerationEntries = 31;
// Counted back from the capture being started. At generation 40 the cutoff is 24, so entries 24 to
// 39 stay and older ones go.
constexpr quint64 kKeptGenerations = 16;

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Works on a map keyed by generation; the entry at the cutoff itself is kept.
template<typename Map>
void pruneGenerations(Map &map, quint64 cutoff)
{
    std::erase_if(map, [cutoff](const auto &entry) { return entry.first < cutoff; });
}
}

// The engine of a given home with a provider: it installs no global triggers, and leaves the work
// to the private constructor below. The assertion runs after that constructor and is compiled out
// of builds without assertions, so a caller must not pass a null provider; a null one would select
// the standalone paths.
RecordingEngine::RecordingEngine(const RecordingEngineHome &home,
                                 std::shared_ptr<RecordingTranscriptionProvider> transcriptionProvider,
                                 RecordingEngineOperations operations, Scheduler &scheduler, QObject *parent)
    : RecordingEngine(home.configuration().isolatedHomePath(), home.preferences(),
                      home.configuration().preferencesSuiteName(), false, std::move(transcriptionProvider),
                      std::move(operations), scheduler, parent)
{
    Q_ASSERT(m_transcriptionProvider);
}

RecordingEngine::RecordingEngine(QString homePath, std::shared_ptr<PreferencesSuite> preferences,
                                 std::optional<QString> preferencesSuiteName, bool installsGlobalHandlers,
                                 std::shared_ptr<RecordingTranscriptionProvider> transcriptionProvider,
                                 RecordingEngineOperations operations, Scheduler &scheduler, QObject *parent)
    : QObject(parent)
    , m_home(std::move(homePath))
    , m_preferences(std::move(preferences))
    , m_preferencesSuiteName(std::move(preferencesSuiteName))
    , m_installsGlobalHandlers(installsGlobalHandlers)
    , m_transcriptionProvider(std::move(transcriptionProvider))
    , m_operations(std::move(operations))
    , m_scheduler(scheduler)
{
    log(QStringLiteral("RecordingEngine init; microphone=%1; accessibility=%2")
            .arg(microphonePermissionLabel(), accessibilityPermissionLabel()));

    // Each value goes through its setter, so an application engine's suite holds all four keys
    // afterwards.
    if (storesAutoPaste())
        setAutoPasteEnabled(m_preferences->boolValue(kAutoPasteKey).value_or(true));
    // Reading through the setter writes the default back: with nothing stored, false is published
    // and then stored under the key.
    setIntentDetectionEnabled(m_preferences->boolValue(kIntentDetectionKey).value_or(false));
    const std::optional<QString> storedLanguage = m_preferences->textValue(kLanguageKey);
    // A null provider marks the standalone engine, here and in the rest of the class. Its language
    // is resolved by standaloneTranscriptionLanguage, while a provider engine takes the stored
    // text as it is and falls back to "en".
    setTranscriptionLanguage(m_transcriptionProvider ? storedLanguage.value_or(QStringLiteral("en"))
                                                     : standaloneTranscriptionLanguage(storedLanguage));
    // Stored without the change handler: the triggers are installed next.
    publish(m_useFnKey, m_preferences->boolValue(kUseFnKeyKey).value_or(false));
    persist(kUseFnKeyKey, m_useFnKey);
    // This comes last, after the settings are loaded, so the triggers are installed with the
    // stored choice of key already in place.
    if (m_installsGlobalHandlers)
        installGlobalTriggers();
    else
        setStatusMessage(QStringLiteral("Ready"));
}

RecordingEngine::~RecordingEngine()
{
    // Waits for window title lookups still running in the background, so that none outlives the
    // engine. waitForFinished rethrows what a lookup threw, and an exception leaving a destructor
    // would end the process, hence the catch around each one.
    for (QFuture<std::optional<QString>> &lookup : m_titleLookups) {
        try {
            lookup.waitForFinished();
        } catch (...) {
            // Only its end matters here; its awaiter got the error.
        }
    }
    releaseGlobalTriggers();
}

void RecordingEngine::log(const QString &message) const
{
    NativeAppLog::write(message, m_home);
}

void RecordingEngine::setAutoPasteEnabled(bool enabled)
{
    // The value applies to this run in either case; it reaches the preferences only where
    // storesAutoPaste() allows it, the same condition under which the constructor reads it.
    publish(m_autoPasteEnabled, enabled);
    if (storesAutoPaste())
        persist(kAutoPasteKey, enabled);
}

void RecordingEngine::setTranscriptionLanguage(const QString &language)
{
    publish(m_transcriptionLanguage, language);
    persist(kLanguageKey, language);
    // A standalone engine keeps the language in a second place besides the preferences, so both
    // are written on each change and stay in step.
    if (!m_transcriptionProvider)
        saveStandaloneLanguage(language);
}

void RecordingEngine::setIntentDetectionEnabled(bool enabled)
{
    publish(m_intentDetectionEnabled, enabled);
    persist(kIntentDetectionKey, enabled);
}

void RecordingEngine::setUseFnKey(bool enabled)
{
    // The new value is published before the monitor and the diagnostics are brought up to date, so
    // both run with the setting already changed.
    publish(m_useFnKey, enabled);
    persist(kUseFnKeyKey, enabled);
    updateFnMonitor(true);
    refreshTriggerDiagnostics();
}

void RecordingEngine::persist(const QString &key, const QJsonValue &value)
{
    // Written behind the caller, so that no setting waits on the disk. A setting that cannot be
    // stored still applies to this run; the failure is logged.
    m_preferences->storeBehind(key, value, [home = m_home, key](const FileError &error) {
        // The home is copied into the callback because the write may end after the caller, and
        // even the engine, is gone; the callback must not reach for a member.
        NativeAppLog::write(QStringLiteral("preference write failed key=%1 error=%2").arg(key, error.description()), home);
    });
}

std::optional<QJsonValue> RecordingEngine::storedPreference(const QString &key) const
{
    return m_preferences->storedValue(key);
}

QString RecordingEngine::microphonePermissionLabel() const
{
    // The leading :: picks the free function of the same name; without it the call would resolve
    // to this member, which takes no argument.
    return ::microphonePermissionLabel(m_operations.microphoneAuthorization());
}

QString RecordingEngine::accessibilityPermissionLabel() const
{
    return m_operations.accessibilityTrustCheck() ? QStringLiteral("Accessibility allowed")
                                                  : QStringLiteral("Accessibility needed");
}

void RecordingEngine::setStatusMessage(const QString &message)
{
    publish(m_statusMessage, message);
}

void RecordingEngine::setFlowPhase(const RecordingFlowPhase &phase)
{
    publish(m_flowPhase, phase);
}

void RecordingEngine::setStatus(const QString &message, const RecordingFlowPhase &phase)
{
    setStatusMessage(message);
    setFlowPhase(phase);
}

// Blocked reasons and the status line.

void RecordingEngine::setBlockedReason(const std::optional<QString> &message, BlockedReasonSource source,
                                       std::optional<quint64> generation)
{
    // An empty text counts as clearing, like no text at all. Clearing is let through for any
    // generation; the check below concerns a delivery that wants to show a reason.
    const bool setsMessage = message && !message->isEmpty();
    // A delivery of generation 4 that fails while capture 5 is current must not put its reason on
    // the newer capture's status line. A delivery reason given without a generation passes, as do
    // reasons from other sources.
    if (setsMessage && source == BlockedReasonSource::delivery && generation
        && *generation != m_recordingGeneration) {
        log(QStringLiteral("delivery blocked reason refused for superseded generation=%1 current=%2")
                .arg(*generation)
                .arg(m_recordingGeneration));
        return;
    }
    m_blockedReasons.set(message, source, generation);
    Q_EMIT changed();
}

void RecordingEngine::expireStaleDeliveryBlockedReason()
{
    const std::optional<quint64> generation = m_blockedReasons.deliveryGeneration();
    // A reason without a generation, or one from the current capture, stays. One left by
    // generation 4 is cleared as soon as the status is refreshed under generation 5.
    if (!generation || *generation == m_recordingGeneration)
        return;
    log(QStringLiteral("delivery blocked reason expired generation=%1 current=%2")
            .arg(*generation)
            .arg(m_recordingGeneration));
    setBlockedReason(std::nullopt, BlockedReasonSource::delivery);
}

void RecordingEngine::updateStatus()
{
    // The idle line must not overwrite the status of work under way, so this does nothing from
    // warm-up until the delivery has ended. Callers that end a capture therefore clear its flags
    // first and call this last.
    if (m_isWarmingUpCapture || m_isRecording || m_isTranscribing || m_intentDeliveryPendingGeneration
        || !m_delivery.isIdle())
        return;
    // Stale reasons go first, since the next line shows whichever blocked reason is left and falls
    // back to "Ready" when there is none.
    expireStaleDeliveryBlockedReason();
    setStatus(blockedReason().value_or(QStringLiteral("Ready")), RecordingFlowPhase::idle());
}

void RecordingEngine::togglePause()
{
    if (!m_isRecording)
        return;
    // Neither the recorder nor the timer stops during a pause. The monitor is told of it, and
    // tickCapture passes the flag to the input watch, so a pause can be told apart from a
    // microphone that went quiet. A warming capture cannot be paused.
    publish(m_isPaused, !m_isPaused);
    m_captureMonitor->setPaused(m_isPaused);
    setStatusMessage(m_isPaused ? QStringLiteral("Paused") : QStringLiteral("Recording\u2026"));
}

// Start.

bool RecordingEngine::canStartRecording() const
{
    // One capture at a time, counted from the permission question or the key lookup up to the end
    // of its delivery. A new state that keeps an attempt busy belongs in this list, or a second
    // start could overwrite the members the first one still uses.
    return !m_isRecording && !m_isTranscribing && !m_isWarmingUpCapture && !m_ownKeyLookupGeneration
           && !m_microphonePermissionStartGate.isAwaitingResponse() && !m_intentDeliveryPendingGeneration
           && m_delivery.isIdle();
}

void RecordingEngine::startRecording(RecordingTrigger trigger, const RecordingPasteTargetSelection &pasteTarget)
{
    if (!canStartRecording()) {
        // Two refusals are explained to the user. The others, such as a second press while a
        // capture warms up or records, are ignored without touching the status line that already
        // describes that capture.
        if (m_isTranscribing)
            setStatusMessage(QStringLiteral("Finish transcribing before recording again"));
        else if (m_intentDeliveryPendingGeneration || !m_delivery.isIdle())
            setStatusMessage(QStringLiteral("Still delivering the last recording"));
        return;
    }
    log(QStringLiteral("startRecording trigger=%1 microphoneStatus=%2 accessibility=%3")
            .arg(toString(trigger))
            .arg(int(m_operations.microphoneAuthorization()))
            .arg(boolText(m_operations.accessibilityTrustCheck())));

    // The new number is what makes leftovers of earlier captures stale: posted texts, first-audio
    // notices, pipelines and delivery reasons compare against it. It is raised before anything
    // below is started, since all of that is tagged with it.
    const quint64 generation = ++m_recordingGeneration;
    m_automaticSubmitKey.reset();
    // A submit key belongs to one capture, so keys left by earlier ones are dropped here and
    // cannot press a key after this capture's text.
    std::erase_if(m_automaticSubmitKeysByGeneration, [generation](const auto &entry) { return entry.first != generation; });
    if (m_pasteTargets.pasteTargetProcessIdentityByGeneration.size() > kMaxGenerationEntries
        || m_pasteTargets.frozenPasteTargetsByGeneration.size() > kMaxGenerationEntries) {
        // The generation is unsigned: for 5, subtracting 16 would wrap to a huge cutoff and empty
        // both tables, so small numbers use 0 and prune nothing.
        const quint64 cutoff = generation < kKeptGenerations ? 0 : generation - kKeptGenerations;
        pruneGenerations(m_pasteTargets.pasteTargetProcessIdentityByGeneration, cutoff);
        pruneGenerations(m_pasteTargets.frozenPasteTargetsByGeneration, cutoff);
    }
    // Set before the permission is asked for, because handleMicrophoneAnswer compares it with the
    // trigger of the request to see whether the attempt is still wanted.
    m_activeTrigger = trigger;
    m_keyboardShortcutIsDown = trigger == RecordingTrigger::keyboardShortcut;
    publish(m_conversationReply, std::optional<ConversationReply>());
    // Reasons from the last attempt, whichever of the two sources set them, must not outlive the
    // new press: updateStatus would show them again once this capture ends.
    setBlockedReason(std::nullopt, BlockedReasonSource::pressConsumed);
    setBlockedReason(std::nullopt, BlockedReasonSource::delivery);

    // The order matters: freezePasteTarget sets the target members that startContextTask then
    // reads. Both happen before the permission check, so the target is the one at the press, not
    // whatever has come to the front by the time the user has answered.
    const SharedTask<RecordingStartResolvedContext> startContext =
        startContextTask(freezePasteTarget(generation, pasteTarget));

    const MicrophoneAuthorization authorization = m_operations.microphoneAuthorization();
    switch (authorization) {
    case MicrophoneAuthorization::authorized:
        startNativeRecording(startContext);
        return;
    case MicrophoneAuthorization::notDetermined:
        requestMicrophoneAccess(trigger, startContext);
        return;
    case MicrophoneAuthorization::restricted:
    case MicrophoneAuthorization::denied: {
        // The attempt ends here, so its trigger, key state and target are cleared, and the next
        // press starts from nothing.
        resetRecordingIntent();
        log(QStringLiteral("microphone permission blocked status=%1").arg(int(authorization)));
        const QString message = QStringLiteral("Allow Quorvantis to use the microphone in your desktop's privacy settings");
        setStatus(message, RecordingFlowPhase::failed(message));
        return;
    }
    }
    // Reached only by a value outside the four cases, since each case above returns.
    resetRecordingIntent();
    const QString message = QStringLiteral("Microphone permission unavailable");
    setStatus(message, RecordingFlowPhase::failed(message));
}

void RecordingEngine::cancelPendingStart()
{
    // The recorder already runs, so the whole capture has to be torn down; clearing the intent
    // alone would leave it recording.
    if (m_isWarmingUpCapture) {
        abandonWarmingCapture(QStringLiteral("trigger released before first audio"),
                              RecordingAttemptAlert::releasedBeforeAudio);
        return;
    }
    // Read before the reset, which clears the pending request. The late answer then finds no
    // reservation and starts nothing, so the user is told to press again.
    const bool answerPending = m_microphonePermissionStartGate.isAwaitingResponse();
    resetRecordingIntent();
    if (answerPending)
        setBlockedReason(QStringLiteral("Permission was requested \u2014 press and hold again to record"),
                         BlockedReasonSource::pressConsumed);
    updateStatus();
}

// Records where this generation's text is to go, and returns the process whose window title is
// looked up. The frontmost application is asked for only when the selection says so; otherwise the
// caller's choice is stored as given, also when it names no target.
std::optional<qint32> RecordingEngine::freezePasteTarget(quint64 generation,
                                                         const RecordingPasteTargetSelection &pasteTarget)
{
    const qint32 ownPid = qint32(QCoreApplication::applicationPid());
    std::optional<FrontmostAppSnapshot> snapshot;
    if (pasteTarget.kind == RecordingPasteTargetSelection::Kind::frontmostApplication) {
        snapshot = m_operations.frontmostAppSnapshot();
    } else {
        m_pasteTargets.frozenPasteTargetsByGeneration[generation] = pasteTarget;
        const std::optional<RecordingPasteTarget> &target = pasteTarget.target;
        // A process ID can be reused after its application quit, so the running process is looked
        // up and must still match the target before it counts. A target that fails this leaves the
        // capture without one.
        if (target && target->processIdentifier != ownPid) {
            const auto observation = m_operations.pasteTargetApplicationLookup(target->processIdentifier);
            if (observation && target->matches(*observation))
                snapshot = FrontmostAppSnapshot{target->processIdentifier, target->bundleIdentifier, target->launchDate};
        }
    }

    auto &identities = m_pasteTargets.pasteTargetProcessIdentityByGeneration;
    // The engine's own process is not a place to paste into. All three records are cleared
    // together, so that no target of an earlier capture is left behind for this one.
    if (!snapshot || snapshot->pid == ownPid) {
        m_targetAppBundleIdentifier.reset();
        m_targetAppPid.reset();
        identities.erase(generation);
    } else {
        m_targetAppBundleIdentifier = snapshot->bundleIdentifier;
        m_targetAppPid = snapshot->pid;
        // Without an identity the target is still kept, but retargetedAtStop then has nothing to
        // compare with and will not keep the start selection.
        if (const auto identity = PasteTargetProcessIdentity::fromSnapshot(*snapshot))
            identities[generation] = *identity;
        else
            identities.erase(generation);
    }
    // The window title is looked up for the snapshot's process, even when that is this one.
    return snapshot ? std::optional(snapshot->pid) : std::nullopt;
}

SharedTask<RecordingStartResolvedContext> RecordingEngine::startContextTask(std::optional<qint32> snapshotPid)
{
    QFuture<std::optional<QString>> title =
        BlockingOperation::run([lookup = m_operations.focusedWindowTitleLookup, snapshotPid] {
            // The lookup function is copied, so the background call touches no member of the
            // engine. Without a process there is nothing to ask, and the title stays empty.
            return snapshotPid ? lookup(*snapshotPid) : std::nullopt;
        });
    // The list exists for the destructor, which waits on what is in it. Finished lookups are
    // dropped at each start, so it does not grow with the number of captures.
    m_titleLookups.removeIf([](const QFuture<std::optional<QString>> &done) { return done.isFinished(); });
    m_titleLookups.append(title);
    // The selection a spoken instruction may rewrite: only a standalone engine that screens for
    // intents, is trusted and has a target takes it. Its reads are awaited beside the title's.
    std::optional<SharedTask<std::shared_ptr<const AccessibilitySelectionToken>>> selection;
    if (!m_transcriptionProvider && m_intentDetectionEnabled && m_targetAppPid && m_operations.selectionCapture
        && m_operations.accessibilityTrustCheck())
        selection.emplace(m_operations.selectionCapture(*m_targetAppPid));
    // With a provider the engine does no processing of its own: only the language is set.
    RecordingProcessingConfiguration processing;
    std::optional<SharedTask<ProcessingModelSelection>> modelSelection;
    if (!m_transcriptionProvider) {
        modelSelection.emplace(standaloneProcessingSelection());
        processing.intentDetectionEnabled = m_intentDetectionEnabled;
    }
    // Language, prompt and mode are read now, on the caller's side of the task: a setting changed
    // while the capture runs applies to the next one.
    processing.transcriptionLanguage = m_transcriptionLanguage;
    const RecordingCleanupPreferences cleanup = recordingCleanupPreferences();
    processing.transcriberPrompt = cleanup.systemPrompt;
    processing.postProcessingMode = cleanup.postProcessingMode;
    // The store of the standalone mode, taken now; an engine with a provider files no projects.
    QPointer<ProjectStore> store = m_transcriptionProvider ? nullptr : m_projectStore.data();
    // The coroutine captures nothing and gets all it needs as parameters. Parameters are copied
    // into the coroutine's frame, while captures live in the lambda object, which is destroyed at
    // the end of this statement, before a suspended coroutine resumes. Turning a parameter into a
    // capture would leave it dangling.
    return SharedTask<RecordingStartResolvedContext>(
        [](QFuture<std::optional<QString>> title,
           std::optional<SharedTask<std::shared_ptr<const AccessibilitySelectionToken>>> selection,
           std::optional<SharedTask<ProcessingModelSelection>> modelSelection,
           RecordingProcessingConfiguration processing, QPointer<RecordingEngine> engine, quint64 generation,
           QPointer<ProjectStore> store,
           std::optional<QString> targetBundleId) -> QCoro::Task<RecordingStartResolvedContext> {
            const SharedTask<std::optional<QString>> lookedUp(std::move(title));
            std::optional<QString> windowTitle = co_await lookedUp;
            std::shared_ptr<const AccessibilitySelectionToken> token;
            if (selection)
                token = co_await *selection;
            if (modelSelection) {
                const ProcessingModelSelection models = co_await *modelSelection;
                takeProcessingSelection(processing, models);
            }
            const RecordingStartAXSnapshot snapshot{std::move(windowTitle), std::move(token)};
            RecordingStartResolvedContext context{snapshot, processing};
            // Checked after the awaits, because the store may have been destroyed meanwhile.
            // Without one the context goes out with its title, selection and processing settings,
            // and with no project.
            if (!store)
                co_return context;
            // Only the capture still running chooses the project; an older one takes the store's.
            if (engine && generation == engine->m_recordingGeneration)
                engine->selectCaptureProject(*store, snapshot.focusedWindowTitle, targetBundleId);
            // Read after the selection above, so that the IDs and the name describe the project
            // just chosen for this capture.
            context.canonicalProjectId = store->activeCanonicalProjectIdForRecording();
            context.displayProjectId = store->settings().activeProjectId;
            if (const std::optional<RecProject> active = store->activeProject())
                context.activeProjectName = active->name;
            co_return context;
        }(std::move(title), std::move(selection), std::move(modelSelection), std::move(processing),
          QPointer<RecordingEngine>(this),
          m_recordingGeneration, std::move(store), m_targetAppBundleIdentifier));
}

void RecordingEngine::requestMicrophoneAccess(RecordingTrigger trigger,
                                              SharedTask<RecordingStartResolvedContext> startContext)
{
    const QUuid requestID = QUuid::createUuid();
    // Reserved before the request goes out, so that even an immediate answer finds its ID waiting.
    // canStartRecording refuses further starts until the answer or a cancel clears it.
    m_microphonePermissionStartGate.reserve(requestID);
    setStatusMessage(QStringLiteral("Allow microphone access to record"));
    log(QStringLiteral("requesting microphone access before recording"));
    // The answer may come on another thread and after the engine is gone, so it is handed to the
    // main thread through a guarded pointer. The start context travels with it, which keeps the
    // target of the original press.
    m_operations.requestMicrophoneAccess(
        [engine = QPointer<RecordingEngine>(this), requestID, trigger, startContext](bool granted) {
            postToMainThread(engine, [requestID, granted, trigger, startContext](RecordingEngine &self) {
                self.handleMicrophoneAnswer(requestID, granted, trigger, startContext);
            });
        });
}

void RecordingEngine::handleMicrophoneAnswer(const QUuid &requestID, bool granted, RecordingTrigger trigger,
                                             SharedTask<RecordingStartResolvedContext> startContext)
{
    // cancelPendingStart clears the reservation. An answer that comes after it carries an ID that
    // no longer matches and must leave the status and any newer attempt alone.
    if (!m_microphonePermissionStartGate.consumeResponse(requestID)) {
        log(QStringLiteral("ignoring stale microphone permission response"));
        return;
    }
    log(QStringLiteral("microphone access response granted=%1").arg(boolText(granted)));
    if (!granted) {
        resetRecordingIntent();
        const QString message = QStringLiteral("Microphone permission denied");
        setStatus(message, RecordingFlowPhase::failed(message));
        return;
    }
    // The attempt is no longer wanted once its trigger was replaced or cleared, or its key let go.
    if (m_activeTrigger != trigger || !triggerIsHeld(trigger)) {
        log(QStringLiteral("recording start cancelled before microphone permission completed trigger=%1")
                .arg(toString(trigger)));
        resetRecordingIntent();
        updateStatus();
        return;
    }
    startNativeRecording(std::move(startContext));
}

void RecordingEngine::startNativeRecording(SharedTask<RecordingStartResolvedContext> startContext)
{
    // A provider engine streams through its provider, never with the user's own key.
    if (m_transcriptionProvider) {
        beginNativeCapture(std::move(startContext), QString());
        return;
    }
    // The own key decides whether the capture streams live; it is read off the main thread, and
    // the capture begins once it is known.
    const quint64 generation = m_recordingGeneration;
    // Marks the wait for the key. While it is set canStartRecording refuses a second start, and a
    // stop, toggle or cancel finds it and abandons the wait; resetRecordingIntent clears it.
    m_ownKeyLookupGeneration = generation;
    launch(this, [engine = QPointer<RecordingEngine>(this), lookup = openAIAPIKeyProvider(), startContext, generation] {
        return beginCaptureWithOwnKey(engine, lookup, startContext, generation);
    });
}

void RecordingEngine::beginNativeCapture(SharedTask<RecordingStartResolvedContext> startContext, const QString &apiKey)
{
    const quint64 generation = m_recordingGeneration;
    const QPointer<RecordingEngine> engine(this);

    // Without a provider the capture has no session; the pipe only keeps its PCM.
    std::shared_ptr<RecordingTranscriptionSession> session;
    // The session is made first because it is the one step here that can throw before any audio
    // machinery exists: on failure it is enough to reset the intent and show the error.
    if (m_transcriptionProvider) {
        const RecordingProviderSessionConfiguration configuration{newUuidText(), m_transcriptionLanguage};
        try {
            // Live text can still arrive after its capture ended or was replaced. It is shown only
            // if the generation is unchanged and the capture is still warming, recording or
            // transcribing; otherwise it would reappear after the text was cleared.
            session = m_transcriptionProvider->makeSession(configuration, [engine, generation](const QString &text) {
                postToMainThread(engine, [generation, text](RecordingEngine &self) {
                    if (generation == self.m_recordingGeneration
                        && (self.m_isWarmingUpCapture || self.m_isRecording || self.m_isTranscribing))
                        self.publish(self.m_liveTranscriptionText, text);
                });
            });
        } catch (const std::exception &error) {
            resetRecordingIntent();
            const QString message = errorDescription(error);
            setStatus(message, RecordingFlowPhase::failed(message));
            return;
        }
        m_providerSession = session;
        m_providerConfiguration = configuration;
    }
    // Copies the target out of the members, since resetRecordingIntent clears those at stop,
    // before the delivery needs them. The selection counts as valid until a stop aimed at another
    // process says otherwise.
    m_activeCaptureConfiguration = RecordingCaptureConfiguration{m_targetAppBundleIdentifier, m_targetAppPid,
                                                                 std::move(startContext), true};
    log(QStringLiteral("startNativeRecording apiKeyConfigured=") + boolText(!apiKey.isEmpty()));
    // Without a key the client is null, and the capture is recorded with no live text. The
    // operations may bring their own socket factory; the Qt one is the fallback.
    m_realtimeClient = apiKey.isEmpty() ? nullptr
                                        : std::make_shared<RealtimeTranscriptionClient>(
                                              apiKey, m_home, m_scheduler,
                                              m_operations.realtimeSockets ? m_operations.realtimeSockets
                                                                          : QtHostedSocket::factory(m_scheduler),
                                              m_operations.realtimeEndpoint);

    // The pipe feeds two receivers: the provider's session, which it keeps alive through the
    // shared pointer, and the live client, which it holds weakly. Once the engine lets the client
    // go, later blocks are skipped instead of prolonging its life.
    auto pipe = std::make_shared<PCMStreamPipe>(
        session ? PCMStreamPipe::AppendSink([session](const QByteArray &chunk) { session->appendPCM(chunk); })
                : PCMStreamPipe::AppendSink(),
        m_realtimeClient ? PCMStreamPipe::BlockReceiver([client = std::weak_ptr(m_realtimeClient)](const QByteArray &block) {
            if (const std::shared_ptr<RealtimeTranscriptionClient> live = client.lock())
                live->sendAudio(block);
        })
                         : PCMStreamPipe::BlockReceiver());
    m_pcmStreamPipe = pipe;
    // Shared between two threads: the recorder's callback admits chunks into it, and tickCapture
    // reads its snapshot on the main thread.
    auto monitor = std::make_shared<CaptureMonitor>(m_operations.maximumCaptureBytes);
    m_captureMonitor = monitor;
    auto firstChunkPending = std::make_shared<std::atomic<bool>>(true);
    publish(m_isPaused, false);
    publish(m_audioLevel, 0.0);

    // Runs on the recorder's delivery thread: it never waits for the main thread.
    auto onChunk = [monitor, pipe, firstChunkPending, home = m_home, engine, generation](const QByteArray &chunk) {
        // A refused chunk neither counts as first audio nor reaches the pipe, so what is refused
        // at the length limit is not in the recording either.
        if (!monitor->admit(chunk))
            return;
        // The atomic exchange returns true once, for the first admitted chunk, so the start is
        // confirmed one time however many chunks follow.
        if (firstChunkPending->exchange(false)) {
            NativeAppLog::write(QStringLiteral("native recorder received first PCM chunk bytes=%1").arg(chunk.size()),
                                home);
            postToMainThread(engine, [generation](RecordingEngine &self) { self.confirmFirstAudio(generation); });
        }
        pipe->yield(chunk);
    };
    std::shared_ptr<PCMRecordingSource> recorder = m_operations.recorderFactory(onChunk);
    try {
        // The recorder starts last, when all that its callback uses is in place: chunks may arrive
        // before this call returns.
        recorder->start();
    } catch (const std::exception &error) {
        // Undoes what was set up above, in particular the session, the live client, the pipe and
        // the configuration. Anything left would be taken for part of the next capture.
        const QString description = errorDescription(error);
        cancelProviderSession();
        stopRealtimeStreaming();
        log(QStringLiteral("native recorder failed error=%1").arg(description));
        publish(m_isWarmingUpCapture, false);
        pipe->discard();
        m_pcmStreamPipe.reset();
        m_activeCaptureConfiguration.reset();
        resetRecordingIntent();
        const QString message = QStringLiteral("Failed: ") + description;
        setStatus(message, RecordingFlowPhase::failed(message));
        return;
    }

    log(QStringLiteral("native recorder started"));
    m_nativeRecorder = recorder;
    // The capture is not yet recording: confirmFirstAudio makes it so when sound arrives, and does
    // nothing unless this flag is set. If none arrives, tickCapture ends the attempt.
    publish(m_isWarmingUpCapture, true);
    publish(m_recordingDuration, 0.0);
    // Old live text is removed before the new stream starts, so the last capture's words are not
    // shown for this one.
    m_streamingText.clear();
    publish(m_liveTranscriptionText, QString());
    if (m_realtimeClient)
        beginRealtimeStreaming(m_realtimeClient, m_transcriptionLanguage);
    m_recordedPCM.clear();
    // Only the path is fixed here. A start at 14:15:02.007 local time on 5 March 2024 gives
    // recording-20240305-141502-007.wav in the audio folder of the state directory.
    m_activeAudioPath = RecordingEngineHome::stateFolder(m_home) + QStringLiteral("/audio/")
                        + recordingAudioName(m_scheduler.clock().currentDateTime());
    const bool heldTrigger = m_activeTrigger == RecordingTrigger::fnKey || m_activeTrigger == RecordingTrigger::keyboardShortcut;
    setStatus(heldTrigger ? QStringLiteral("Recording \u2014 release to stop")
                          : QStringLiteral("Recording \u2014 click Stop when finished"),
              RecordingFlowPhase::listening());
    // The watch judges the input over time, so it starts afresh; observations of the last capture
    // could otherwise make this one look stalled at once.
    m_captureInputWatch = {};
    m_recordingTimer = m_scheduler.scheduleRepeating(100ms, [this] { tickCapture(); });
}

void RecordingEngine::confirmFirstAudio(quint64 generation)
{
    // The notice was posted from the recorder's thread and may be late. After an abandoned warm-up
    // the generation has moved on, and a stopped capture must not be turned back into a recording
    // one.
    if (generation != m_recordingGeneration || !m_isWarmingUpCapture)
        return;
    publish(m_isWarmingUpCapture, false);
    publish(m_isRecording, true);
    log(QStringLiteral("native capture confirmed live"));
}

void RecordingEngine::tickCapture()
{
    // One snapshot serves the whole tick, so duration, level, stall and length limit all describe
    // the same moment although chunks keep arriving.
    const CaptureMonitorSnapshot snapshot = m_captureMonitor->snapshot();
    publish(m_recordingDuration, snapshot.durationSeconds());
    publish(m_audioLevel, snapshot.level);
    const CaptureInput input = m_captureInputWatch.observe(snapshot, m_scheduler.clock().now(), m_isPaused);
    // A warming capture has had no audio yet: the stall of its stream is its start's deadline.
    if (m_isWarmingUpCapture && input == CaptureInput::stalled) {
        failStartWithoutAudio();
        return;
    }
    if (m_isRecording)
        publish(m_captureInput, input);
    // Nothing past the longest WAV payload was admitted: end the capture with what fits.
    if (snapshot.reachedLengthLimit && m_isRecording) {
        log(QStringLiteral("capture stopped at the length limit: %1").arg(CaptureLengthLimitError().description()));
        // Noted before the stop, because the pipeline's ending looks it up to tell the user why
        // the recording was cut. No paste target is passed, so the one chosen at the start stays.
        m_lengthLimitGeneration = m_recordingGeneration;
        stopAndTranscribe();
    }
}

// Stop.

void RecordingEngine::stopAndTranscribe(const std::optional<RecordingPasteTargetSelection> &pasteTarget)
{
    // Taken out before the early returns: a stop that yields no transcript uses up the key too,
    // and it cannot pass to a later capture.
    const std::optional<RecordingSubmitKey> submitKey = std::exchange(m_automaticSubmitKey, std::nullopt);
    if (m_isWarmingUpCapture) {
        abandonWarmingCapture(QStringLiteral("stopped during warm-up"), RecordingAttemptAlert::releasedBeforeAudio);
        return;
    }
    if (abandonOwnKeyWait(QStringLiteral("stopped")))
        return;
    if (!m_isRecording)
        return;

    const RecordingPipelineTrace trace;
    log(trace.message(QStringLiteral("release"), QString()));
    // No tick may run during the stop: it reads the capture's state and could itself call for a
    // stop at the length limit.
    m_recordingTimer.cancel();
    publish(m_captureInput, CaptureInput::sound);
    // The recorder leaves the member but is not stopped yet. The pipeline receives it and takes
    // over its ending; only the branch without a configuration stops it here.
    std::shared_ptr<PCMRecordingSource> recorder = std::exchange(m_nativeRecorder, nullptr);
    publish(m_isRecording, false);
    publish(m_isTranscribing, true);

    // A provider capture always has its session: it is made before the recorder exists.
    if (!m_activeCaptureConfiguration || (m_transcriptionProvider && !m_providerSession)) {
        recorder->stop();
        stopRealtimeStreaming();
        if (const auto pipe = std::exchange(m_pcmStreamPipe, nullptr))
            pipe->discard();
        m_activeAudioPath.reset();
        m_recordedPCM.clear();
        // The session would otherwise stay open with nobody to finish it.
        cancelProviderSession();
        resetRecordingIntent();
        // finish() also clears m_isTranscribing, set above. Were it left on, canStartRecording
        // would refuse all further captures.
        finish(QStringLiteral("Recording configuration unavailable"));
        return;
    }
    // Copied because the member is cleared a few lines down, while the pipeline needs the values
    // until delivery.
    RecordingCaptureConfiguration configuration = *m_activeCaptureConfiguration;
    if (pasteTarget)
        configuration = retargetedAtStop(configuration, *pasteTarget);
    m_activeCaptureConfiguration.reset();
    // Filed under the generation, since the delivery asks for it later through
    // takeAutomaticSubmitKey, when the member may belong to another capture.
    if (submitKey)
        m_automaticSubmitKeysByGeneration[m_recordingGeneration] = *submitKey;
    else
        m_automaticSubmitKeysByGeneration.erase(m_recordingGeneration);

    publish(m_latestAudioPath, m_activeAudioPath);
    publish(m_isPaused, false);
    publish(m_audioLevel, 0.0);
    const quint64 generation = m_recordingGeneration;
    // The gate is entered here and left in one of two ways: the pipeline claims it just before
    // delivering, or a failure or cancel releases it. A cancel thus stops a transcript that is
    // ready but not yet delivered.
    m_pipelineDeliveryGate.enter(generation);
    setStatus(QStringLiteral("Transcribing..."), RecordingFlowPhase::finalizing());
    // From here on the capture lives in the local values, so the trigger and target members can be
    // freed for the next press.
    resetRecordingIntent();
    std::shared_ptr<PCMStreamPipe> pipe = std::exchange(m_pcmStreamPipe, nullptr);

    if (!m_transcriptionProvider) {
        startBuiltInPipeline({std::move(recorder), std::move(pipe), trace, m_realtimeClient, std::move(configuration),
                              m_activeAudioPath, generation});
        return;
    }
    Q_ASSERT(m_providerConfiguration);
    // A fresh completion for each pipeline; cancelProviderSession cancels it to end this one. The
    // returned task is not kept: a QCoro task starts at once and runs on without its handle.
    m_providerCompletion.emplace();
    transcribeWithProvider({std::move(recorder), std::move(pipe), m_providerSession, *m_providerConfiguration,
                            m_activeAudioPath, m_operations.providerAudioWriter, trace},
                           std::move(configuration), generation, m_providerCompletion->token());
}

// Applies a paste target given at stop. The target is validated again, replaces the one frozen at
// the start, and its identity decides whether the selection taken at the start may still be
// rewritten.
RecordingCaptureConfiguration RecordingEngine::retargetedAtStop(const RecordingCaptureConfiguration &configuration,
                                                                const RecordingPasteTargetSelection &selection)
{
    const quint64 generation = m_recordingGeneration;
    auto &identities = m_pasteTargets.pasteTargetProcessIdentityByGeneration;
    // Read before the table is overwritten below; afterwards the start's process could no longer
    // be compared.
    const auto previous = identities.find(generation) != identities.end()
                              ? std::optional(identities.at(generation))
                              : std::nullopt;
    const std::optional<RecordingPasteTarget> validated = validatedStopPasteTarget(
        selection, m_operations.frontmostAppSnapshot, m_operations.pasteTargetApplicationLookup);
    const auto identity = validated ? std::optional(PasteTargetProcessIdentity::fromTarget(*validated)) : std::nullopt;

    m_pasteTargets.frozenPasteTargetsByGeneration[generation] = RecordingPasteTargetSelection::frozen(validated);
    if (identity)
        identities[generation] = *identity;
    else
        identities.erase(generation);
    // Needs a known identity now and an equal one at the start. If either is missing the result is
    // false and the selection is given up, as when the text now goes to another process.
    const bool sameProcess = identity && identity == previous;
    return configuration.retargeted(validated, sameProcess);
}

QCoro::Task<void> RecordingEngine::transcribeWithProvider(ProviderStopPipeline::Inputs inputs,
                                                          RecordingCaptureConfiguration captureConfiguration,
                                                          quint64 generation, CancellationToken cancellation)
{
    const QPointer<RecordingEngine> engine(this);
    const QString home = m_home;
    // These copies are taken before the inputs are moved into the pipeline; reading them from the
    // inputs afterwards would find moved-from values.
    const std::shared_ptr<RecordingTranscriptionSession> session = inputs.session;
    const RecordingProviderSessionConfiguration configuration = inputs.configuration;
    const RecordingPipelineTrace trace = inputs.trace;
    // The guarded pointer is tested first, so a destroyed engine is not dereferenced. A cancelled
    // token or a newer generation each suffice to make the pipeline stale.
    const auto isCurrent = [engine, cancellation, generation] {
        return engine && !cancellation.isCancelled() && generation == engine->m_recordingGeneration;
    };

    QStringList lines;
    std::optional<ProviderStopPipeline::Transcript> transcript;
    try {
        QCoro::Task<std::optional<ProviderStopPipeline::Transcript>> running = ProviderStopPipeline::run(
            std::move(inputs), isCurrent, [this](double duration) { publish(m_recordingDuration, duration); }, lines);
        transcript = co_await std::move(running);
    } catch (const std::exception &error) {
        // A pipeline that was superseded fails without a word: the cancel that replaced it has
        // already reset these members, and they may by now belong to a newer capture.
        if (isCurrent()) {
            session->cancel();
            m_providerSession.reset();
            m_providerConfiguration.reset();
            m_providerCompletion.reset();
            m_activeAudioPath.reset();
            // Released before the failure is shown, so that nothing can claim a delivery for a
            // capture that has no transcript.
            m_pipelineDeliveryGate.release(generation);
            failPipeline(errorDescription(error));
        }
    }
    if (transcript) {
        publish(m_isTranscribing, false);
        publish(m_liveTranscriptionText, QString());
        m_activeAudioPath.reset();
        // The session has done its work and is dropped without a cancel, unlike on the error path
        // above.
        m_providerSession.reset();
        m_providerConfiguration.reset();
        m_providerCompletion.reset();
        // Recorded before the claim, so the text remains among the recent transcriptions even when
        // its delivery does not go ahead.
        recordTranscription({.id = QUuid::createUuid(),
                             .rawText = transcript->rawText,
                             .processedText = transcript->processedText,
                             .timestamp = m_scheduler.clock().currentDateTime(),
                             .captureID = configuration.captureID,
                             .audioURL = transcript->audioURL});
        if (m_pipelineDeliveryGate.claim(generation))
            deliverTranscript(transcript->text, captureConfiguration, configuration.captureID, trace, generation);
    }
    // A pipeline superseded before its drain ended writes nothing.
    if (!lines.isEmpty())
        NativeAppLog::write(lines.join(u'\n'), home);
}

void RecordingEngine::recordTranscription(const TranscriptionResult &result)
{
    // Newest first, so the one dropped past the limit is the oldest. One entry is added per call,
    // and removing one is enough.
    m_recentTranscriptions.prepend(result);
    if (m_recentTranscriptions.size() > kRecentTranscriptionLimit)
        m_recentTranscriptions.removeLast();
    Q_EMIT changed();
}

void RecordingEngine::finish(const QString &status)
{
    log(QStringLiteral("finish status=") + status);
    failPipeline(status);
}

// A failed provider pipeline writes its own trace lines; only finish() logs its status.
void RecordingEngine::failPipeline(const QString &status)
{
    publish(m_isTranscribing, false);
    publish(m_liveTranscriptionText, QString());
    // The same text serves as the status line and as the reason in the failed phase.
    setStatus(status, RecordingFlowPhase::failed(status));
    discloseLengthLimit();
}

// A capture cut at the length limit still delivers its transcript; the attempt's alert comes once the
// pipeline's own ending is shown, which would otherwise clear it.
void RecordingEngine::discloseLengthLimit()
{
    // An unset value differs from any generation, so captures that kept within the limit return
    // here. The mark is cleared before the alert is shown, and each cut capture is disclosed once.
    if (m_lengthLimitGeneration != m_recordingGeneration)
        return;
    m_lengthLimitGeneration.reset();
    const RecordingAttemptAlert alert = RecordingAttemptAlert::lengthLimitReached;
    log(QStringLiteral("attempt disclosure=") + toString(alert));
    setBlockedReason(message(alert), BlockedReasonSource::pressConsumed);
}

// Cancel and abandon.

void RecordingEngine::cancelRecording()
{
    // The submit keys go first, whatever state the capture is in: even where nothing below
    // applies, as with a built-in pipeline already transcribing, its text will not be followed by
    // an automatic key press.
    m_automaticSubmitKey.reset();
    m_automaticSubmitKeysByGeneration.clear();
    m_delivery.revokePendingAutomaticSubmission();
    if (m_transcriptionProvider && m_isTranscribing) {
        // The gate was entered under the old number, so it is released before the generation moves
        // on. Raising the number then makes isCurrent false in the running pipeline, and its late
        // text is dropped.
        m_pipelineDeliveryGate.release(m_recordingGeneration);
        ++m_recordingGeneration;
        cancelProviderSession();
        publish(m_isTranscribing, false);
        publish(m_liveTranscriptionText, QString());
        m_recordedPCM.clear();
        m_activeAudioPath.reset();
        resetRecordingIntent();
        updateStatus();
        return;
    }
    if (m_isWarmingUpCapture) {
        // No alert: the user discarded the capture, so there is nothing to explain.
        abandonWarmingCapture(QStringLiteral("discarded during warm-up"), std::nullopt);
        return;
    }
    if (abandonOwnKeyWait(QStringLiteral("cancelled")))
        return;
    if (!m_isRecording)
        return;
    log(QStringLiteral("cancelRecording"));
    // The order is session, recorder and pipe, then the flags. updateStatus comes last because it
    // returns early while a flag still says that a capture runs.
    cancelProviderSession();
    tearDownCapture();
    publish(m_isRecording, false);
    publish(m_isPaused, false);
    publish(m_audioLevel, 0.0);
    publish(m_recordingDuration, 0.0);
    publish(m_liveTranscriptionText, QString());
    m_recordedPCM.clear();
    m_activeAudioPath.reset();
    m_activeCaptureConfiguration.reset();
    resetRecordingIntent();
    updateStatus();
}

void RecordingEngine::toggleRecording()
{
    // The wait for the own key counts as a running capture, so a second click during it calls the
    // start off. A start from here freezes an empty target: no application is chosen to paste into
    // and no window title is looked up.
    if (m_isWarmingUpCapture || m_isRecording || m_ownKeyLookupGeneration)
        stopAndTranscribe();
    else
        startRecording(RecordingTrigger::manual, RecordingPasteTargetSelection::frozen(std::nullopt));
}

void RecordingEngine::abandonWarmingCapture(const QString &reason, std::optional<RecordingAttemptAlert> alert)
{
    if (!m_isWarmingUpCapture)
        return;
    log(QStringLiteral("capture abandoned before first audio reason=") + reason);
    cancelProviderSession();
    // A first chunk may already have posted its notice. With the number raised, confirmFirstAudio
    // ignores it instead of reviving a capture that has been torn down.
    ++m_recordingGeneration;
    tearDownCapture();
    publish(m_isWarmingUpCapture, false);
    publish(m_isRecording, false);
    publish(m_isTranscribing, false);
    m_streamingText.clear();
    publish(m_liveTranscriptionText, QString());
    m_recordedPCM.clear();
    m_activeAudioPath.reset();
    m_activeCaptureConfiguration.reset();
    resetRecordingIntent();
    if (alert)
        discloseEmptyAttempt(*alert);
    else
        updateStatus();
}

void RecordingEngine::failStartWithoutAudio()
{
    // Abandoning refreshes the status to an idle one, so the failure is set after it; the other
    // way round the message would be wiped at once.
    abandonWarmingCapture(QStringLiteral("no audio within the start's deadline"), std::nullopt);
    const QString message = QStringLiteral("The microphone sent no audio, so the recording did not start. Check the "
                                           "input in your desktop's sound settings.");
    setStatus(message, RecordingFlowPhase::failed(message));
}

void RecordingEngine::discloseEmptyAttempt(RecordingAttemptAlert alert)
{
    log(QStringLiteral("attempt produced no audio disclosure=") + toString(alert));
    // Stored as a blocked reason because updateStatus shows that in place of "Ready". The flags
    // are already clear when this is called, or the update would do nothing.
    setBlockedReason(message(alert), BlockedReasonSource::pressConsumed);
    updateStatus();
}

void RecordingEngine::cancelProviderSession()
{
    // The token is cancelled before the session, so a pipeline that wakes because its session was
    // cancelled already finds itself stale and reports no error.
    if (m_providerCompletion)
        m_providerCompletion->cancel();
    m_providerCompletion.reset();
    if (m_providerSession)
        m_providerSession->cancel();
    m_providerSession.reset();
    m_providerConfiguration.reset();
}

void RecordingEngine::tearDownCapture()
{
    stopRealtimeStreaming();
    m_recordingTimer.cancel();
    publish(m_captureInput, CaptureInput::sound);
    // The recorder stops before the pipe is discarded, because its callback feeds that pipe. Both
    // are moved out of their members first, so a second teardown finds nothing and does no harm.
    if (const auto recorder = std::exchange(m_nativeRecorder, nullptr))
        recorder->stop();
    if (const auto pipe = std::exchange(m_pcmStreamPipe, nullptr))
        pipe->discard();
}

void RecordingEngine::resetRecordingIntent()
{
    // Forgets who wanted the capture and where it was aimed, not the capture itself. Clearing the
    // request and lookup marks also disowns their pending answers. Call it once the target has
    // been copied into the capture configuration, or when the attempt is over.
    m_activeTrigger.reset();
    m_microphonePermissionStartGate.activeRequestID.reset();
    m_ownKeyLookupGeneration.reset();
    m_keyboardShortcutIsDown = false;
    m_fnKeyIsDown = false;
    m_targetAppBundleIdentifier.reset();
    m_targetAppPid.reset();
}

void RecordingEngine::deliverTranscript(const QString &text, const RecordingCaptureConfiguration &captureConfiguration,
                                        const QString &captureID, const RecordingPipelineTrace &trace,
                                        quint64 generation)
{
    // A provider transcript is plain dictation: it carries no selection to rewrite. The generation
    // goes along so that what the delivery reports can be matched to its capture.
    m_delivery.pasteIntoFrontApp({
        .text = text,
        .targetAppBundleIdentifier = captureConfiguration.targetAppBundleIdentifier,
        .targetAppPid = captureConfiguration.targetAppPid,
        .restoreClipboard = true,
        .deliveryKind = PasteDeliveryKind::ordinaryDictation,
        .captureID = captureID,
        .selectionToken = {},
        .pipelineTrace = trace,
        .pipelineGeneration = generation,
        .deliveryCompleted = {},
    });
}

void RecordingEngine::pasteIntoFrontApp(const QString &text, const std::optional<QString> &targetAppBundleIdentifier,
                                        std::optional<qint32> targetAppPid, bool restoreClipboard,
                                        const std::optional<QString> &captureID)
{
    // A manual paste belongs to no pipeline, so it has neither trace nor generation; a blocked
    // reason it reports is then not refused as superseded.
    m_delivery.pasteIntoFrontApp({
        .text = text,
        .targetAppBundleIdentifier = targetAppBundleIdentifier,
        .targetAppPid = targetAppPid,
        .restoreClipboard = restoreClipboard,
        .deliveryKind = PasteDeliveryKind::manualPaste,
        .captureID = captureID,
        .selectionToken = {},
        .pipelineTrace = std::nullopt,
        .pipelineGeneration = std::nullopt,
        .deliveryCompleted = {},
    });
}

QCoro::Task<bool> RecordingEngine::copyToClipboard(const QString &text)
{
    return m_delivery.copyToClipboard(text);
}

// What the delivery changes in the engine.

std::optional<RecordingSubmitKey> RecordingEngine::takeAutomaticSubmitKey(quint64 generation)
{
    // Extracting removes the entry, so a key is handed out once and a second request for the same
    // generation gets nothing.
    const auto node = m_automaticSubmitKeysByGeneration.extract(generation);
    return node ? std::optional(node.mapped()) : std::nullopt;
}

void RecordingEngine::showDeliveryStatus(const QString &message, const RecordingFlowPhase &phase)
{
    // Both blocked reasons are cleared after the status is set, and the length limit is disclosed
    // last, since its alert is itself such a reason and would be cleared with them. A processing
    // phase is not an ending, so the alert waits for the next status.
    setStatus(message, phase);
    setBlockedReason(std::nullopt, BlockedReasonSource::delivery);
    setBlockedReason(std::nullopt, BlockedReasonSource::pressConsumed);
    if (phase.kind() != RecordingFlowPhase::Kind::processing)
        discloseLengthLimit();
}

void RecordingEngine::addRecentPaste(RecentPaste paste)
{
    prependRecentPaste(m_recentPastes, std::move(paste));
    Q_EMIT changed();
}

void RecordingEngine::clearRecentPastes()
{
    if (m_recentPastes.isEmpty())
        return;
    m_recentPastes.clear();
    Q_EMIT changed();
}

void RecordingEngine::deliveryBusyWillChange()
{
    // The engine keeps no copy of the busy state; canStartRecording and updateStatus ask
    // m_delivery. Observers just need the signal to look again.
    Q_EMIT changed();
}

QMetaObject::Connection RecordingEngine::subscribe(QObject *context, std::function<void()> onChange)
{
    // Queued, so the callback runs from the event loop of the context's thread and not in the
    // middle of a change: a stop publishes several fields in a row, and an observer should read
    // them settled. The connection ends with the context object.
    return connect(this, &RecordingEngine::changed, context, std::move(onChange), Qt::QueuedConnection);
}
