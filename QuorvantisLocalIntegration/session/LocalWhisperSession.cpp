// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocalWhisperSession.h"

#include "LocalRecognitionPool.h"

#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisFoundation/MainThread.h>
#include <QuorvantisFoundation/SecureFiles.h>
#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisLocalIntegration/audio/LocalWAVConverter.h>
#include <QuorvantisLocalIntegration/cleanup/OllamaLocalCleanup.h>
#include <QuorvantisLocalIntegration/preview/LocalLiveTranscript.h>
#include <QuorvantisLocalIntegration/preview/LocalWorkerJoin.h>
#include <QuorvantisLocalIntegration/process/LocalRunFolders.h>
#include <QuorvantisLocalIntegration/provider/LocalModelLayout.h>
#include <QuorvantisLocalIntegration/provider/LocalRecognizerLanguage.h>
#include <QuorvantisLocalIntegration/stream/LocalWhisperStream.h>
#include <QuorvantisPlatform/SandboxedProcessLauncher.h>
#include <QuorvantisProduct/model/ProductWorkTicket.h>

#include <QCoreApplication>
#include <QFuture>
#include <QScopeGuard>

namespace {

using LocalWhisperSessionStage = LocalTimingTrace::Stage;
using Outcome = LocalTimingTrace::Outcome;

// Turns one recorded capture into a transcript. Audio chunks go to the stream or else to the
// preview while recording; finish then joins the preview, asks the stream for its text and sends
// recognize to the pool, which settles for the streamed text, a matching preview result or a fresh
// recognizer run, in that order. Clean-up follows separately, after the raw transcript is settled.
// cancel may arrive at any point, so the cancelled and finished flags and the two futures being
// waited for are shared under m_lock.
const QString kCleanupUnavailable = QStringLiteral(
    "Local speech was transcribed. Ollama cleanup was unavailable, so the original transcript was kept. "
    "Check the local endpoint and installed model.");

} // namespace

// Members are initialised in the order the class declares them, not in the order written here, so
// m_launcher has to be declared before m_runner, which is built from the object it points to.
LocalWhisperSession::LocalWhisperSession(Parts parts)
    : m_localTiming(std::move(parts.localTiming))
    , m_configuration(std::move(parts.configuration))
    , m_captureID(std::move(parts.captureID))
    , m_onNotice(std::move(parts.onNotice))
    , m_onEnhancement(std::move(parts.onEnhancement))
    , m_backgroundWork(std::move(parts.backgroundWork))
    , m_launcher(std::move(parts.launcher))
    , m_runner(*m_launcher)
    , m_cleanup(std::move(parts.cleanup))
    , m_preview(std::move(parts.preview))
    , m_stream(std::move(parts.stream))
{
}

// The output path is given without its suffix: recognize passes the run folder plus "/transcript"
// and afterwards reads "/transcript.txt" from the same folder. Changing one side means changing
// the other.
QStringList LocalWhisperSession::arguments(const LocalWhisperConfiguration &configuration, const QString &input,
                                           const QString &output, const QString &language)
{
    QStringList arguments{QStringLiteral("--model"),
                          configuration.modelURL.toLocalFile(),
                          QStringLiteral("--file"),
                          input,
                          QStringLiteral("--language"),
                          local_recognizer_language::argument(language),
                          QStringLiteral("--threads"),
                          QString::number(configuration.threads),
                          QStringLiteral("--output-txt"),
                          QStringLiteral("--output-file"),
                          output,
                          QStringLiteral("--no-timestamps"),
                          QStringLiteral("--no-prints")};
    if (!configuration.useGPU)
        arguments.append(QStringLiteral("--no-gpu"));
    if (configuration.speechDetectionModelURL)
        arguments << QString::fromLatin1(LocalSpeechDetection::kArgument) << configuration.speechDetectionModelURL->toLocalFile();
    return arguments;
}

void LocalWhisperSession::appendPCM(const QByteArray &chunk)
{
    // The stream takes precedence: when a session has both, the preview gets no audio from here.
    if (m_stream)
        m_stream->append(chunk);
    else if (m_preview)
        m_preview->append(chunk);
}

void LocalWhisperSession::inputEnded()
{
    record(LocalWhisperSessionStage::inputEnded);
    // The worker ends by itself; finish waits for it.
    if (m_stream)
        m_stream->endInput();
    else if (m_preview)
        m_preview->endInput();
}

// The request is taken by value because the coroutine still reads it after its first suspension,
// when a caller's temporary would be gone.
QCoro::Task<RecordingProviderResult> LocalWhisperSession::finish(RecordingTranscriptionRequest request)
{
    // Keeps the session alive across every co_await. It requires that a shared_ptr already owns
    // the session; otherwise shared_from_this throws.
    const std::shared_ptr<LocalWhisperSession> self = shared_from_this();
    const ProductWorkTicket ticket(m_backgroundWork);
    // Comes before the scope guard, so that a refused second call, or one for another capture,
    // cannot cancel the stream or discard the preview that the accepted call is still using.
    accept(request.captureID);

    // The guard reads this by reference when finish ends, so any exception after this point is
    // flushed as failed; only the last step before the result sets finished.
    Outcome outcome = Outcome::failed;
    const auto flush = qScopeGuard([this, &outcome] {
        // Whatever happened, neither the stream nor the preview's recognition is used again.
        if (m_stream)
            m_stream->cancel();
        if (m_preview)
            m_preview->discardCompleted();
        if (m_localTiming)
            m_localTiming->flushUnlessRetentionOwnsCompletion(outcome);
    });
    record(LocalWhisperSessionStage::finishStarted);
    const SharedTask<void> joining(joinPreview());
    // Hands cancel() a future through which it can end the wait; the check after the await stops a
    // wait that nevertheless returned normally.
    endOnCancel(m_previewJoin, joining.future());
    co_await joining;
    record(LocalWhisperSessionStage::previewJoined);
    throwIfCancelled();
    m_configuration.validateLanguage(request.language);

    std::optional<QString> streamed;
    // This wait has no slot of its own: cancel() reaches it through the stream. An empty optional
    // leaves the transcript to recognize.
    if (m_stream) {
        QCoro::Task<std::optional<QString>> streaming = m_stream->finish(request.audioURL, request.language);
        streamed = co_await std::move(streaming);
    }
    // The lambda owns the session pointer and copies of the request and the streamed text, so the
    // work on the pool thread stays valid even if finish has already ended because its wait was
    // cancelled.
    const SharedTask<QString> recognition(
        localRecognitionPool().run([self, request, streamed] { return self->recognize(request, streamed); }));
    endOnCancel(m_recognition, recognition.future());
    const QString transcript = co_await recognition;
    record(LocalWhisperSessionStage::finalRecognitionFinished);
    throwIfCancelled();

    if (m_cleanup) {
        // Runs on by itself; its result arrives through onEnhancement or a notice.
        QCoro::Task<> cleaning = cleanUp(self, transcript);
    }
    outcome = Outcome::finished;
    co_return RecordingProviderResult{.rawText = transcript, .processedText = std::nullopt};
}

void LocalWhisperSession::cancel()
{
    {
        // The flag and both futures change under one lock, the counterpart of endOnCancel. The
        // flag is also set before the runner is told to stop, so recognize sees it when the run
        // returns.
        const std::lock_guard lock(m_lock);
        m_cancelled = true;
        m_previewJoin.cancel();
        m_recognition.cancel();
    }
    // From here on m_lock is released, so the pool thread's cancellation checks need not wait for
    // the calls below.
    record(LocalWhisperSessionStage::cancelRequested);
    if (m_stream)
        m_stream->cancel();
    // Its worker ends by itself.
    if (m_preview)
        m_preview->stop();
    m_runner.cancel();
    // The posted call captures the clean-up itself rather than this, so it does not depend on the
    // session still existing when the main thread gets to it.
    if (m_cleanup) {
        // The clean-up's client lives on the main thread.
        if (isMainThread())
            m_cleanup->invalidateAndCancel();
        else
            postToMainThread(QCoreApplication::instance(), [cleanup = m_cleanup] { cleanup->invalidateAndCancel(); });
    }
    if (m_localTiming)
        m_localTiming->flushUnlessRetentionOwnsCompletion(Outcome::cancelled);
}

// Stores a wait where cancel() can find it, and closes the gap before it was stored. If cancel()
// runs after the work has started but before this call, it cancels only the old future in the
// slot; the flag it set then makes this call cancel the new one.
template<typename T>
void LocalWhisperSession::endOnCancel(QFuture<T> &slot, QFuture<T> wait)
{
    const std::lock_guard lock(m_lock);
    slot = std::move(wait);
    if (m_cancelled)
        slot.cancel();
}

// Lets a single finish through, since the test and the setting of m_finished share one lock. A
// cancelled session reports cancellation even if it had also finished, and a wrong capture ID
// leaves m_finished unset, so the right request can still follow.
void LocalWhisperSession::accept(const QString &captureID)
{
    const std::lock_guard lock(m_lock);
    if (m_cancelled)
        throw CancellationError();
    if (m_finished || captureID != m_captureID)
        throw LocalTranscriptionError(LocalTranscriptionError::Case::alreadyFinished);
    m_finished = true;
}

bool LocalWhisperSession::isCancelled()
{
    const std::lock_guard lock(m_lock);
    return m_cancelled;
}

void LocalWhisperSession::throwIfCancelled()
{
    if (isCancelled())
        throw CancellationError();
}

void LocalWhisperSession::record(LocalWhisperSessionStage stage) const
{
    if (m_localTiming)
        m_localTiming->record(stage, 0);
}

// Blocks its thread for as long as conversion and the recognizer take, so finish runs it on the
// pool. The sources are tried from the cheapest to the dearest.
QString LocalWhisperSession::recognize(const RecordingTranscriptionRequest &request,
                                      const std::optional<QString> &streamed)
{
    throwIfCancelled();
    // Streamed text is final as soon as the optional holds a value; neither the model check nor
    // the preview is consulted then.
    if (streamed)
        return *streamed;
    // A model removed or replaced since the session was made fails here, as `model`.
    if (LocalWhisperConfiguration::languageSupport(m_configuration.modelURL) != m_configuration.modelLanguageSupport)
        throw LocalTranscriptionError(LocalTranscriptionError::Case::model);
    record(LocalWhisperSessionStage::cacheValidationStarted);
    if (const std::optional<QString> reused = reusedPreview(request)) {
        record(LocalWhisperSessionStage::cacheHit);
        throwIfCancelled();
        return *reused;
    }
    record(LocalWhisperSessionStage::cacheMiss);

    const QString folder = m_configuration.workingDirectory.toLocalFile() + QLatin1Char('/') + newUuidText();
    // Set before the folder is created, so a failure at any later step still removes it. On
    // success the transcript has been read into the returned string before the guard runs.
    const auto removeFolder = qScopeGuard([&folder] { local_run_folders::remove(folder); });
    ensurePrivateDirectory(folder);

    const QString input = folder + QStringLiteral("/input.wav");
    record(LocalWhisperSessionStage::finalConversionStarted);
    LocalWAVConverter::convert(request.audioURL, QUrl::fromLocalFile(input), [this] { throwIfCancelled(); });
    record(LocalWhisperSessionStage::finalConversionFinished);
    throwIfCancelled();

    const QString transcriptFile = folder + QStringLiteral("/transcript.txt");
    // The conversion lies outside this try, so its errors are never blamed on the model.
    try {
        m_runner.run({.executable = m_configuration.executableURL.toLocalFile(),
                      .arguments = arguments(m_configuration, input, folder + QStringLiteral("/transcript"), request.language),
                      .directory = folder,
                      .timeout = std::chrono::duration<double>(m_configuration.timeout),
                      .outputFile = transcriptFile,
                      .timing = m_localTiming,
                      .preview = false,
                      .useGPU = m_configuration.useGPU});
        // A run that returns after cancel() ends as a cancellation here, before its output file is
        // looked at.
        throwIfCancelled();
        // With a speech-detection model the error handed to readTranscript is noSpeech, without
        // one it is output; blamedOnTheModel treats both alike.
        const LocalTranscriptionError empty(m_configuration.speechDetectionModelURL
                                                ? LocalTranscriptionError::Case::noSpeech
                                                : LocalTranscriptionError::Case::output);
        return LocalProcessRunner::readTranscript(transcriptFile, empty);
    } catch (const LocalTranscriptionError &error) {
        throw blamedOnTheModel(error);
    }
}

LocalTranscriptionError LocalWhisperSession::blamedOnTheModel(const LocalTranscriptionError &error) const
{
    // A run that failed or said nothing is the model's fault, not the recording's, when the model
    // is cut short: the recognizer may load one whose header is intact and transcribe nothing.
    using Case = LocalTranscriptionError::Case;
    const bool noTranscript = error.errorCase() == Case::failed || error.errorCase() == Case::output
        || error.errorCase() == Case::noSpeech;
    // The model file is examined only for those three cases. For example, output becomes model
    // when the file is cut short and stays output when it is not, while a case such as audio
    // passes through untouched.
    if (noTranscript && local_model_layout::isCutShort(m_configuration.modelURL.toLocalFile()))
        return LocalTranscriptionError(Case::model);
    return error;
}

// Calls endInput even if inputEnded already did, so the preview must accept it twice. When a
// stream took the audio, this is the first time the preview hears that input has ended.
QCoro::Task<void> LocalWhisperSession::joinPreview()
{
    if (!m_preview)
        co_return;
    QCoro::Task<void> joining = joinLocalWorker(m_preview->endInput());
    co_await std::move(joining);
}

std::optional<QString> LocalWhisperSession::reusedPreview(const RecordingTranscriptionRequest &request)
{
    if (!m_preview)
        return std::nullopt;
    const std::optional<LocalCompletedRecognition> completed = m_preview->takeCompleted();
    // Declared before the tests below, so the stored recognition is dropped on every way out, a
    // throw from the cancellation check included; a completed preview gets one chance of reuse.
    const auto discard = qScopeGuard([this] { m_preview->discardCompleted(); });
    if (!completed)
        return std::nullopt;
    const bool matches = completed->matches(request.audioURL, m_configuration, request.language, [this] { throwIfCancelled(); });
    if (!matches)
        return std::nullopt;
    return completed->text;
}

// Takes the shared pointer and the transcript by value, because finish does not await this task
// and may return long before it ends; the coroutine keeps both alive by itself.
QCoro::Task<> LocalWhisperSession::cleanUp(std::shared_ptr<LocalWhisperSession> self, QString transcript)
{
    const ProductWorkTicket ticket(self->m_backgroundWork);
    std::optional<QString> cleaned;
    // With no one awaiting the task, an error that escaped would reach nobody, so it is reduced to
    // an empty cleaned.
    try {
        QCoro::Task<QString> enhancing = self->m_cleanup->enhance(transcript);
        cleaned = co_await std::move(enhancing);
    } catch (...) {
        // Whatever went wrong, the raw transcript stands; the user hears why below.
    }
    // cancel() also invalidates the clean-up, which can make enhance fail; without this check a
    // cancelled session could still show the notice.
    if (self->isCancelled())
        co_return;
    if (cleaned)
        self->m_onEnhancement(self->m_captureID, *cleaned);
    else
        self->m_onNotice(kCleanupUnavailable);
}
