// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's standalone mode: built without a transcription provider, its settings in the
// standard preferences store.
#include "RecordingEngine.h"

#include "RealtimeLiveStream.h"

#include <QuorvantisLib/configuration/OpenAIAPIKeyStore.h>
#include <QuorvantisLib/configuration/ConfigurationDocument.h>
#include <QuorvantisLib/configuration/OwnConfigurationLookup.h>
#include <QuorvantisLib/configuration/StandardPreferences.h>
#include <QuorvantisLib/diagnostics/NativeErrorSanitizer.h>
#include <QuorvantisLib/realtime/RealtimeTranscriptRules.h>
#include <QuorvantisLib/realtime/RealtimeTranscriptionClient.h>
#include <QuorvantisPlatform/linux/SecretServiceStore.h>

#include <QuorvantisFoundation/DeferredLauncher.h>
#include <QuorvantisFoundation/ErrorDescription.h>

// Supplies what an engine without a provider must find for itself: language and models, cleanup
// preferences, the capture's project, the own API key and live transcription. The key path is
// asynchronous: openAIAPIKeyProvider() builds the lookup, beginCaptureWithOwnKey() awaits it, and
// the capture begins only while m_ownKeyLookupGeneration still holds the generation it was started
// with. The intent classifier uses the same provider. Live streaming keeps its state in
// m_realtimeClient and m_streamingTask, which stopRealtimeStreaming() clears together. The
// constructor delegates to the general one and then makes the audio folder, since m_home is set
// only by then.
RecordingEngine::RecordingEngine(QString homePath, bool installsGlobalHandlers, RecordingEngineOperations operations,
                                 Scheduler &scheduler, QObject *parent)
    : RecordingEngine(std::move(homePath), standardPreferences(), std::nullopt, installsGlobalHandlers, nullptr,
                      std::move(operations), scheduler, parent)
{
    RecordingEngineHome::makeAudioFolder(m_home);
}

QString RecordingEngine::cleanRealtimeArtifactText(QStringView text)
{
    return RealtimeTranscriptRules::cleanRealtimeArtifactText(text);
}

// A standalone engine in a home of its own leaves the user's auto-paste setting alone.
bool RecordingEngine::storesAutoPaste() const
{
    // With a provider the first test decides alone. Without one the two homes are compared as
    // strings, not resolved on disk.
    return m_transcriptionProvider || m_home == m_operations.userHomeDirectory();
}

QString RecordingEngine::standaloneTranscriptionLanguage(const std::optional<QString> &storedLanguage) const
{
    return OpenAIAPIKeyStore::loadLanguage(m_home, m_operations.processEnvironment(), storedLanguage);
}

void RecordingEngine::saveStandaloneLanguage(const QString &language) const
{
    try {
        OpenAIAPIKeyStore::saveLanguage(language, m_home);
    } catch (const std::exception &) {
        // The preferences hold the language; config.json catches up with the next change.
    }
}

SharedTask<ProcessingModelSelection> RecordingEngine::standaloneProcessingSelection() const
{
    // The closure copies the home path, so the read does not touch the engine whenever it runs;
    // the environment is taken here, on the calling thread.
    return SharedTask<ProcessingModelSelection>(OwnConfigurationLookup::processingSelection(
        [home = m_home] { return ConfigurationDocument::read(home).values; }, m_operations.processEnvironment(),
        m_scheduler));
}

// Overwrites just the fields a selection carries; the other fields of processing keep what the
// caller put there.
void RecordingEngine::takeProcessingSelection(RecordingProcessingConfiguration &processing,
                                              const ProcessingModelSelection &selection)
{
    processing.transcriptionPrompt = selection.transcriptionPrompt;
    processing.transcriptionModel = selection.transcriptionModel;
    processing.transcriberModel = selection.transcriberModel;
    processing.enhancementModel = selection.enhancementModel;
    processing.intentModel = selection.intentModel;
    processing.enhanceTriggersJSON = selection.enhanceTriggersJSON;
    processing.keywordTransformsJSON = selection.keywordTransformsJSON;
}

RecordingCleanupPreferences RecordingEngine::recordingCleanupPreferences() const
{
    // The order decides: an engine with a provider gets empty preferences, the global preferences
    // win over the project store, and with neither the result is empty too.
    if (m_transcriptionProvider)
        return {};
    if (m_globalRecordingPreferences)
        return { m_globalRecordingPreferences->settings().globalSystemPrompt,
                 m_globalRecordingPreferences->effectivePostProcessingMode() };
    if (m_projectStore)
        return { m_projectStore->effectiveSystemPrompt(), m_projectStore->effectivePostProcessingMode() };
    return {};
}

void RecordingEngine::selectCaptureProject(ProjectStore &store, const std::optional<QString> &windowTitle,
                                           const std::optional<QString> &bundleId) const
{
    const std::optional<RecProject> matched = ProjectStore::matchProject(windowTitle, bundleId, store.settings().projects);
    // Switches only when the match differs from the active project and the store accepts changes.
    // A window that matches no project leaves the active one as it is.
    if (matched && matched->id != store.settings().activeProjectId && store.canMutateProjects()) {
        try {
            store.setActive(matched->id);
        } catch (const std::exception &error) {
            log(QStringLiteral("project auto-selection failed; continuing capture with the last active project: ")
                + QString::fromUtf8(error.what()));
        }
    }
    // Checked after the selection and even when nothing matched. The synchronization error goes
    // first; the persistence error is logged only when there is no other.
    if (const std::optional<QString> degraded = store.synchronizationError() ? store.synchronizationError()
                                                                              : store.persistenceError())
        log(QStringLiteral("project synchronization degraded; continuing capture: ") + *degraded);
}

bool RecordingEngine::triggerIsHeld(RecordingTrigger trigger) const
{
    switch (trigger) {
    case RecordingTrigger::manual:
        return true;
    case RecordingTrigger::fnKey:
        return m_fnKeyIsDown;
    case RecordingTrigger::keyboardShortcut:
        return m_keyboardShortcutIsDown;
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new trigger is left out.
    return false;
}

void RecordingEngine::setConversationReply(std::optional<ConversationReply> reply)
{
    publish(m_conversationReply, std::move(reply));
}

void RecordingEngine::raisePersistedRecordingRevision()
{
    // Unsigned: past the largest value it starts again at 0.
    publish(m_persistedRecordingRevision, m_persistedRecordingRevision + 1);
}

void RecordingEngine::setIntentDeliveryPendingGeneration(std::optional<quint64> generation)
{
    publish(m_intentDeliveryPendingGeneration, generation);
}

// A standalone engine's store is the standard one, where an own key saved before the keyring held
// it may still be; the keyring is read without a prompt. The environment and the stored value are
// taken on the calling thread, the keyring and the files are read on the blocking pool.
const SpeechIntentClassifier::ApiKeyProvider &RecordingEngine::openAIAPIKeyProvider()
{
    // Built at first use and kept, so it holds the environment function and the keyring that
    // m_operations had then, though the environment function itself is called again at each
    // lookup. The closure captures copies and the scheduler's address, not the engine.
    if (!m_openAIAPIKeyProvider) {
        m_openAIAPIKeyProvider = [home = m_home, preferences = m_preferences, environment = m_operations.processEnvironment,
                                  secrets = m_operations.secrets, scheduler = &m_scheduler] {
            return OwnConfigurationLookup::key(
                [home, environment = environment(),
                 userDefaultKey = preferences->textValue(OpenAIAPIKeyStore::kDefaultsKey), secrets] {
                    // Static, so it is made once, by the first lookup to get here, even when two
                    // pool threads arrive together; later lookups share it.
                    static SecretServiceStore keyring;
                    return OpenAIAPIKeyStore::load(home, environment, userDefaultKey, secrets ? *secrets : keyring);
                },
                *scheduler);
        };
    }
    return m_openAIAPIKeyProvider;
}

QCoro::Task<void> RecordingEngine::beginCaptureWithOwnKey(QPointer<RecordingEngine> engine,
                                                          SpeechIntentClassifier::ApiKeyProvider lookup,
                                                          SharedTask<RecordingStartResolvedContext> startContext,
                                                          quint64 generation)
{
    QString apiKey;
    // The failure is kept instead of logged at once, because the engine may be gone after the wait
    // and must be checked before it is used.
    std::optional<QString> failure;
    try {
        // Called inside the try, so an exception thrown before the task exists is handled like one
        // thrown while it is awaited.
        QCoro::Task<QString> looking = lookup();
        apiKey = co_await std::move(looking);
    } catch (const std::exception &error) {
        failure = errorDescription(error);
    }
    // A start stopped, cancelled or replaced meanwhile begins nothing.
    if (!engine || engine->m_ownKeyLookupGeneration != generation)
        co_return;
    // Cleared before the capture begins, so that abandonOwnKeyWait() no longer takes this start
    // for a waiting one.
    engine->m_ownKeyLookupGeneration.reset();
    if (failure)
        engine->log(QStringLiteral("own key lookup failed; recording without live transcription error=")
                    + NativeErrorSanitizer::sanitize(*failure));
    // After a failed lookup the key is still empty, and the recording begins all the same.
    engine->beginNativeCapture(std::move(startContext), apiKey);
}

bool RecordingEngine::abandonOwnKeyWait(const QString &reason)
{
    // Without a pending lookup nothing is changed, and false tells the caller that there was no
    // waiting start to abandon.
    if (!m_ownKeyLookupGeneration)
        return false;
    log(QStringLiteral("capture abandoned while the own key was read reason=") + reason);
    resetRecordingIntent();
    updateStatus();
    return true;
}

const std::shared_ptr<SpeechIntentClassifier> &RecordingEngine::intentClassifier()
{
    // Made on first need and then shared; it keeps the transport and endpoint that m_operations
    // held at that moment.
    if (!m_intentClassifier)
        m_intentClassifier = std::make_shared<SpeechIntentClassifier>(openAIAPIKeyProvider(), m_scheduler,
                                                                      m_operations.chatTransport,
                                                                      m_operations.chatEndpoint);
    return m_intentClassifier;
}

void RecordingEngine::beginRealtimeStreaming(const std::shared_ptr<RealtimeTranscriptionClient> &client,
                                             const QString &transcriptionLanguage)
{
    // The handle of an earlier stream is let go, not cancelled.
    m_streamingTask.emplace();
    // The host pointer leads into this same object, so it may be used only while the guarded
    // engine pointer is not null. The token comes from the handle made just above, which is why
    // the handle must exist before the launch.
    launch(this, [engine = QPointer<QObject>(this), host = static_cast<RealtimeLiveStreamHost *>(this), client,
                  transcriptionLanguage, scheduler = &m_scheduler, wake = m_streamingTask->token()] {
        return RealtimeLiveStream::run(engine, *host, client, transcriptionLanguage, *scheduler, wake);
    });
}

void RecordingEngine::stopRealtimeStreaming()
{
    // The member is emptied before stop() runs, so whatever stop() might call back into the engine
    // finds no client and cannot stop it a second time.
    if (const std::shared_ptr<RealtimeTranscriptionClient> client = std::exchange(m_realtimeClient, nullptr))
        client->stop();
    // Letting the handle go does not cancel the stream, so cancel() must come before the reset.
    if (m_streamingTask)
        m_streamingTask->cancel();
    m_streamingTask.reset();
}

void RecordingEngine::showStreamingText(const QString &raw, const QString &cleaned)
{
    m_streamingText = raw;
    // Announced even when the cleaned text is the same: the raw one changed.
    m_liveTranscriptionText = cleaned;
    Q_EMIT changed();
}
