// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProviderStopPipeline.h"

#include "BlockingOperation.h"

#include <QuorvantisFoundation/SharedTask.h>

// Every awaited value is a named local first: g++ 12 destroys some temporaries of a co_await
// expression twice (lambda captures, conditional operands, braced initialisers).
QCoro::Task<std::optional<ProviderStopPipeline::Transcript>>
ProviderStopPipeline::run(Inputs inputs, std::function<bool()> isCurrent,
                          std::function<void(double durationSeconds)> onWavWritten, QStringList &lines)
{
    // The stop is awaited before the drain, so the recorder has finished by the time the pipe is
    // emptied. The lambda holds its own shared pointer, which keeps the recorder alive on the
    // pool's thread.
    if (inputs.recorder) {
        const SharedTask<void> stopped(BlockingOperation::run([recorder = inputs.recorder] { recorder->stop(); }));
        co_await stopped;
    }
    QByteArray pcm;
    if (inputs.pipe) {
        QCoro::Task<QByteArray> drained = inputs.pipe->drain();
        pcm = co_await std::move(drained);
    }
    // Asked before the check for empty audio, so a capture that was superseded ends quietly
    // instead of reporting that it had no audio.
    if (!isCurrent())
        co_return std::nullopt;
    const RecordingPipelineTrace &trace = inputs.trace;
    lines << trace.message(QStringLiteral("pcm_drain_complete"), QStringLiteral("pcm_bytes=%1").arg(pcm.size()));

    // A capture without a pipe also arrives here with empty data and fails the same way.
    if (pcm.isEmpty() || !inputs.audioPath)
        throw RecordingProviderError(RecordingProviderError::Kind::noAudio);
    const QUrl audioURL = QUrl::fromLocalFile(*inputs.audioPath);
    inputs.session->inputEnded();
    lines << trace.message(QStringLiteral("provider_input_ended"), QString());

    // The writer works on its own copies of the data and URL. If it throws, the exception
    // resurfaces at the await, so the session's finish is never called and onWavWritten does not
    // run.
    const SharedTask<void> written(
        BlockingOperation::run([writer = inputs.writer, pcm, audioURL] { writer(pcm, audioURL); }));
    co_await written;
    if (!isCurrent())
        co_return std::nullopt;
    lines << trace.message(QStringLiteral("wav_write_complete"), QString());
    // 48000 bytes count as one second, so 96000 bytes give 2.0.
    const double duration = double(pcm.size()) / 48000.0;
    onWavWritten(duration);

    const RecordingTranscriptionRequest request{inputs.configuration.captureID, audioURL,
                                                std::chrono::duration<double>(duration), inputs.configuration.language};
    QCoro::Task<RecordingProviderResult> finishing = inputs.session->finish(request);
    const RecordingProviderResult result = co_await std::move(finishing);
    if (!isCurrent())
        co_return std::nullopt;
    lines << trace.message(QStringLiteral("provider_finish_complete"), QString());

    // Both texts are trimmed before the choice, so a processed text of blanks alone falls back to
    // the raw one: raw " hi " with processed "  " delivers "hi" and reports no processed text.
    const QString raw = result.rawText.trimmed();
    const QString processed = result.processedText.value_or(QString()).trimmed();
    const QString text = processed.isEmpty() ? raw : processed;
    if (text.isEmpty())
        throw RecordingProviderError(RecordingProviderError::Kind::emptyTranscript);
    co_return Transcript{raw, processed.isEmpty() ? std::nullopt : std::optional(processed), text, audioURL};
}
