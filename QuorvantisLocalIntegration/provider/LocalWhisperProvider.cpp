// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocalWhisperProvider.h"

#include <QuorvantisFoundation/WhiteSpace.h>
#include <QuorvantisLocalIntegration/cleanup/OllamaLocalCleanup.h>
#include <QuorvantisLocalIntegration/errors/LocalTranscriptionError.h>
#include <QuorvantisLocalIntegration/preview/LocalLiveTranscript.h>
#include <QuorvantisLocalIntegration/process/LocalRunFolders.h>
#include <QuorvantisLocalIntegration/provider/LocalRecognizerLanguage.h>
#include <QuorvantisLocalIntegration/reuse/LocalRecognitionReuse.h>
#include <QuorvantisLocalIntegration/steps/LocalWhisperStepCapability.h>
#include <QuorvantisLocalIntegration/steps/LocalWhisperStepTransport.h>
#include <QuorvantisLocalIntegration/stream/LocalWhisperStream.h>
#include <QuorvantisProduct/capture/PreparingProvider.h>
#include <QuorvantisProduct/diagnostics/LocalTimingDiagnostics.h>
#include <QuorvantisProduct/model/ProductPreferences.h>

namespace {

using LocalWhisperProviderCase = LocalTranscriptionError::Case;

// makeSession sends one of the first two for every session, chosen by the model's language
// support, before the session's parts are made. The degraded notice can come later, and only from
// a session that has a stream.
const QString kEnglishOnlyNotice = QStringLiteral("English-only local model. Transcribing on this computer.");
const QString kMultilingualNotice = QStringLiteral("Transcribing on this computer.");
const QString kDegradedNotice =
    QStringLiteral("Live preview is continuing. The complete recording will be transcribed after Stop.");
// This sentence and the next are not thrown here: preparing() hands each to PreparingProvider
// beside the path it speaks of, so the user learns which of the two files is holding the capture
// back.
const QString kModelNotAnswering = QStringLiteral("The speech model's disk is not answering. Try again once it "
                                                  "answers, or choose a model on another disk in Settings.");
const QString kExecutableNotAnswering = QStringLiteral("The whisper-cli executable's disk is not answering. Try "
                                                       "again once it answers, or choose another executable in "
                                                       "Settings.");

// What the configuration is checked from, after the checks that read no file.
LocalWhisperConfiguration::Parameters configurationParameters(const ProductPreferences &preferences,
                                                              const QString &stateDirectory)
{
    // Both paths are tested as plain strings, before any URL is made of them. The executable comes
    // first, so with both empty the error is the executable's.
    if (preferences.localExecutablePath.isEmpty())
        throw LocalTranscriptionError(LocalWhisperProviderCase::executable);
    if (preferences.localModelPath.isEmpty())
        throw LocalTranscriptionError(LocalWhisperProviderCase::model);
    std::optional<OllamaCleanupConfiguration> cleanup;
    // The Ollama settings are checked only while the clean-up is on; with it off, a malformed
    // address or model name does not stop a capture. The value then stays empty, and makeSession
    // makes no clean-up client.
    if (preferences.ollamaEnabled)
        cleanup = OllamaCleanupConfiguration::validated(preferences.ollamaBase, preferences.ollamaModel,
                                                        LocalWhisperProvider::kCleanupTimeoutSeconds);
    // Threads, GPU use and time-out are fixed here rather than read from the preferences; 4 and
    // 600 lie within the 1 to 64 threads and 3600 seconds that validated() accepts. The working
    // folder is only named, not made.
    return {.executableURL = QUrl::fromLocalFile(preferences.localExecutablePath),
            .modelURL = QUrl::fromLocalFile(preferences.localModelPath),
            .workingDirectory = QUrl::fromLocalFile(local_run_folders::runtimeFolder(stateDirectory)),
            .threads = 4,
            .useGPU = false,
            .timeout = 600,
            .cleanup = std::move(cleanup)};
}

} // namespace

// Takes the configuration as already validated and checks nothing itself. An empty handler is
// replaced by one that does nothing, because makeSession calls m_onNotice without testing it and
// calling an empty std::function throws.
LocalWhisperProvider::LocalWhisperProvider(LocalWhisperConfiguration configuration, Services services,
                                           NoticeHandler onNotice, EnhancementHandler onEnhancement,
                                           std::shared_ptr<ProductWorkTracker> backgroundWork)
    : m_configuration(std::move(configuration))
    , m_services(std::move(services))
    , m_onNotice(onNotice ? std::move(onNotice) : [](const QString &) {})
    , m_onEnhancement(onEnhancement ? std::move(onEnhancement) : [](const QString &, const QString &) {})
    , m_backgroundWork(std::move(backgroundWork))
{
}

// Runs every check on the calling thread, including those that read the model and the executable;
// preparing() is the variant that puts the file checks off.
LocalWhisperProvider LocalWhisperProvider::from(const ProductPreferences &preferences, Services services,
                                                NoticeHandler onNotice, EnhancementHandler onEnhancement,
                                                std::shared_ptr<ProductWorkTracker> backgroundWork)
{
    // A statement of its own because it reads `services`, which the next one moves from. In a
    // single call the order of the arguments is not fixed, so the state folder could be read after
    // the move.
    LocalWhisperConfiguration configuration = LocalWhisperConfiguration::validated(
        configurationParameters(preferences, services.stateDirectory), services.runtime);
    return LocalWhisperProvider(std::move(configuration), std::move(services), std::move(onNotice),
                                std::move(onEnhancement), std::move(backgroundWork));
}

// Splits the work of from() in two: what needs no file is checked here and throws to the caller,
// while validated() waits inside the `prepare` function. An unknown language can be refused at
// once, but whether an English-only model fits the language is known only after the model's header
// was read, so that refusal is left to makeSession.
std::shared_ptr<PreparingProvider> LocalWhisperProvider::preparing(const ProductPreferences &preferences,
                                                                   Services services, NoticeHandler onNotice,
                                                                   EnhancementHandler onEnhancement,
                                                                   std::shared_ptr<ProductWorkTracker> backgroundWork)
{
    LocalWhisperConfiguration::Parameters parameters = configurationParameters(preferences, services.stateDirectory);
    if (!local_recognizer_language::isKnown(preferences.language))
        throw LocalTranscriptionError::unknownLanguage(trimmedOfUnicodeWhiteSpace(preferences.language));
    // The paths are copied out now because `parameters` is moved into the `prepare` function
    // below.
    QList<PreparingProvider::CheckedFile> files{
        {.path = parameters.modelURL.toLocalFile(), .notAnswering = kModelNotAnswering},
        {.path = parameters.executableURL.toLocalFile(), .notAnswering = kExecutableNotAnswering},
    };
    // Bound before `services` is moved: the braces below are evaluated from top to bottom, so
    // `.prepare` has emptied `services` by the time `.scheduler` is set. The scheduler itself
    // lives outside Services, so the reference stays good.
    Scheduler &scheduler = services.scheduler;
    return std::make_shared<PreparingProvider>(PreparingProvider::Checks{
        .prepare =
            [parameters = std::move(parameters), services = std::move(services), onNotice = std::move(onNotice),
             onEnhancement = std::move(onEnhancement), backgroundWork = std::move(backgroundWork)] {
                // The lambda is not mutable, so its captures are copied into the provider, not
                // moved, and a second call would find them whole. Each call runs validated() again
                // and so reads the files as they are then.
                return std::make_shared<LocalWhisperProvider>(
                    LocalWhisperConfiguration::validated(parameters, services.runtime), services, onNotice,
                    onEnhancement, backgroundWork);
            },
        .files = std::move(files),
        .scheduler = scheduler,
    });
}

std::shared_ptr<RecordingTranscriptionSession>
LocalWhisperProvider::makeSession(const RecordingProviderSessionConfiguration &configuration,
                                  PartialTranscriptHandler onPartialTranscript)
{
    // Comes first so that a refused language leaves nothing behind: no notice, timing trace,
    // clean-up client or stream. With an English-only model "en_GB" passes, while "de" throws.
    m_configuration.validateLanguage(configuration.language);
    m_onNotice(m_configuration.modelLanguageSupport == LocalModelLanguageSupport::englishOnly ? kEnglishOnlyNotice
                                                                                                : kMultilingualNotice);
    // One trace per session, shared: the preview gets a copy of the pointer and the session takes
    // the last one below. The stream is not given it.
    std::shared_ptr<LocalTimingTrace> timing = m_services.timing
        ? m_services.timing()
        : LocalTimingDiagnostics::fromEnvironment(m_services.stateDirectory);
    std::shared_ptr<OllamaLocalCleanup> cleanup;
    if (m_configuration.cleanup)
        cleanup = OllamaLocalCleanup::create(*m_configuration.cleanup, m_services.scheduler);
    std::shared_ptr<LocalLiveTranscript> preview;
    std::shared_ptr<LocalWhisperStream> stream;
    // Decides how the capture is previewed. A recognizer with an advertised helper hash gets a
    // stream, any other a live transcript, and the session receives null for the one not made.
    // `onPartialTranscript` can be moved in both branches because only one of them runs.
    if (const std::optional<QString> helperHash = LocalWhisperStepCapability::advertisedHelperHash(m_configuration)) {
        // The stream carries the full configuration as its fallback besides the transport.
        // `onDegraded` captures a copy of the handler rather than `this`, so it does not depend on
        // the provider still being there when it is called.
        stream = LocalWhisperStream::make(
            {.transport = std::make_shared<LocalWhisperStepTransport>(m_configuration, configuration.language, *helperHash,
                                                                      m_services.launcher),
             .stopTimeoutSeconds = m_configuration.timeout,
             .fallbackConfiguration = m_configuration,
             .language = configuration.language,
             .launcher = m_services.launcher,
             .onDegraded = [onNotice = m_onNotice] { onNotice(kDegradedNotice); },
             .onPartial = std::move(onPartialTranscript),
             .scheduler = m_services.scheduler,
             .backgroundWork = m_backgroundWork});
    } else {
        // The reuse tracker is null unless the executable is the one shipped with the application
        // and built for this machine, which is found out here by reading its first bytes. The
        // recursive mutex is new for each preview, so sessions do not block one another through
        // it.
        preview = LocalLiveTranscript::make(
            {.configuration = m_configuration,
             .language = configuration.language,
             .launcher = m_services.launcher,
             .onPartial = std::move(onPartialTranscript),
             .reuse = LocalRecognitionReuse::includedRuntime(m_configuration, configuration.language),
             .timing = timing,
             .scheduler = m_services.scheduler,
             .synchronizationLock = std::make_shared<std::recursive_mutex>(),
             .backgroundWork = m_backgroundWork});
    }
    return std::make_shared<LocalWhisperSession>(LocalWhisperSession::Parts{
        .configuration = m_configuration,
        .captureID = configuration.captureID,
        .onNotice = m_onNotice,
        .onEnhancement = m_onEnhancement,
        .backgroundWork = m_backgroundWork,
        .launcher = m_services.launcher,
        .cleanup = std::move(cleanup),
        .localTiming = std::move(timing),
        .preview = std::move(preview),
        .stream = std::move(stream),
    });
}
