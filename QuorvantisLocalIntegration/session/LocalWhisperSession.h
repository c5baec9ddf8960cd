// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisLib/transcription/RecordingProvider.h>
#include <QuorvantisLocalIntegration/process/LocalProcessRunner.h>
#include <QuorvantisLocalIntegration/provider/LocalWhisperConfiguration.h>
#include <QuorvantisProduct/diagnostics/LocalTimingReportingSession.h>

#include <QFuture>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class LocalLiveTranscript;
class LocalWhisperStream;
class OllamaLocalCleanup;
class ProductWorkTracker;
class SandboxedProcessLauncher;

// One capture transcribed on this computer. While it records, a live worker shows its text: the
// stream of native steps when the shipped recognizer offers them, else a live preview. At finish
// the streamed transcript is used when the stream vouches for the final WAV; else the preview's
// recognition of the whole capture when it provably heard exactly the final WAV with an unchanged
// runtime; and otherwise the capture's WAV is converted to 16 kHz,
// recognized by one sandboxed recognizer run in a private run folder of its own (removed
// afterwards, whatever happened). The transcript is returned at once; when a clean-up is
// configured, its cleaned text follows later through onEnhancement. A cancel, from any thread at
// any time, is final: a running recognizer is killed, finish ends at once without waiting for
// a recognition stuck on storage (the run's launcher ends a run that outlives this process), and
// no clean-up result is reported.
class LocalWhisperSession final : public RecordingTranscriptionSession,
                                  public LocalTimingReportingSession,
                                  public std::enable_shared_from_this<LocalWhisperSession> {
public:
    // Callable from any thread.
    using NoticeHandler = std::function<void(const QString &notice)>;
    using EnhancementHandler = std::function<void(const QString &captureID, const QString &text)>;

    struct Parts {
        LocalWhisperConfiguration configuration;
        QString captureID;
        NoticeHandler onNotice;
        EnhancementHandler onEnhancement;
        std::shared_ptr<ProductWorkTracker> backgroundWork; // may be null
        std::shared_ptr<SandboxedProcessLauncher> launcher;
        std::shared_ptr<OllamaLocalCleanup> cleanup; // null without a clean-up
        std::shared_ptr<LocalTimingTrace> localTiming; // null while timing is off
        std::shared_ptr<LocalLiveTranscript> preview;  // null without a live preview
        std::shared_ptr<LocalWhisperStream> stream{};  // null unless the capture streams; then no preview
    };

    explicit LocalWhisperSession(Parts parts);

    // The recognizer's arguments for one run over `input`, its text going to `output` + ".txt".
    // The language is trimmed; one with a region or script ("pt-BR", "pt_BR", "zh-Hant") becomes
    // its primary subtag in lower case ("pt", "zh"), an empty one "auto"; any other stays as it is.
    static QStringList arguments(const LocalWhisperConfiguration &configuration, const QString &input,
                                 const QString &output, const QString &language);

    void appendPCM(const QByteArray &chunk) override;
    void inputEnded() override;
    // Throws LocalTranscriptionError (alreadyFinished for a second finish or another capture's
    // request, which leaves the session unspent; unknownLanguage; englishOnlyModel; model when the
    // model changed since the session was made or a run that gave no transcript had a model cut
    // short; the converter's, runner's and reader's cases), the file
    // system's FileError for a run folder that cannot be made, and CancellationError after cancel.
    QCoro::Task<RecordingProviderResult> finish(RecordingTranscriptionRequest request) override;
    void cancel() override;

    std::shared_ptr<LocalTimingTrace> localTiming() const override { return m_localTiming; }

private:
    // Under the lock: accepts the request's capture once, or throws.
    void accept(const QString &captureID);
    bool isCancelled();
    void throwIfCancelled();
    void record(LocalTimingTrace::Stage stage) const;
    // Ends the preview's input and waits for its worker.
    QCoro::Task<void> joinPreview();
    // Keeps `wait` in `slot` for cancel() to end; ends it at once when the session is cancelled.
    template<typename T>
    void endOnCancel(QFuture<T> &slot, QFuture<T> wait);
    // The recognition step, blocking on a thread of its own: the streamed transcript when there is
    // one, else the preview's recognition when it stands for the final audio, else the transcript
    // of one full run.
    QString recognize(const RecordingTranscriptionRequest &request, const std::optional<QString> &streamed);
    std::optional<QString> reusedPreview(const RecordingTranscriptionRequest &request);
    // `model` in place of a run's failure or empty transcript when the model is cut short;
    // otherwise `error` itself.
    LocalTranscriptionError blamedOnTheModel(const LocalTranscriptionError &error) const;
    static QCoro::Task<> cleanUp(std::shared_ptr<LocalWhisperSession> self, QString transcript);

    const std::shared_ptr<LocalTimingTrace> m_localTiming;
    const LocalWhisperConfiguration m_configuration;
    const QString m_captureID;
    const NoticeHandler m_onNotice;
    const EnhancementHandler m_onEnhancement;
    const std::shared_ptr<ProductWorkTracker> m_backgroundWork;
    const std::shared_ptr<SandboxedProcessLauncher> m_launcher; // outlives the runner
    LocalProcessRunner m_runner;
    const std::shared_ptr<OllamaLocalCleanup> m_cleanup;
    const std::shared_ptr<LocalLiveTranscript> m_preview;
    const std::shared_ptr<LocalWhisperStream> m_stream;
    std::mutex m_lock;
    bool m_finished = false;  // guarded by m_lock
    bool m_cancelled = false; // guarded by m_lock; never cleared
    // Guarded by m_lock: the waits of finish that a cancel ends at once, a worker or a recognizer
    // stuck on storage that stopped answering keeping only its own thread.
    QFuture<void> m_previewJoin;
    QFuture<QString> m_recognition;
};
