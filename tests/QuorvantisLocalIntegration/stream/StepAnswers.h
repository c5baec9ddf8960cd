// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisLocalIntegration/steps/LocalWhisperStepResponse.h>
#include <QuorvantisLocalIntegration/stream/LocalWhisperStreamLedger.h>

// Responses a recognizer would give to the stream ledger's jobs.
namespace step_answers {

// The recognizer's answer to `job`: settled `seek` samples into it, with a next context there.
inline LocalWhisperStepResponse answer(const LocalWhisperStreamLedger::Job &job, qint64 seek, const QString &text,
                                       bool eofComplete = false)
{
    LocalWhisperStepResponse response{.final = job.final,
                                      .offsetSamples16k = job.offsetBytes / 3,
                                      .inputSamples16k = job.pcm.size() / 3,
                                      .nextSeekSamples16k = seek,
                                      .eofComplete = eofComplete,
                                      .resolvedLanguage = QStringLiteral("en"),
                                      .text = text};
    if (seek > 0)
        response.nextContext = LocalWhisperStepContext{.nextOffsetSamples16k = response.offsetSamples16k + seek,
                                                       .resolvedLanguage = QStringLiteral("en"),
                                                       .promptTokens = {qint32(seek % 51865)}};
    return response;
}

// A whole final answer.
inline LocalWhisperStepResponse finished(const LocalWhisperStreamLedger::Job &job, const QString &text)
{
    return answer(job, job.pcm.size() / 3, text, true);
}

// What a recognizer that keeps up answers: a preview with `text` and nothing settled, any other
// step settled to the end of its input, a final one complete.
inline LocalWhisperStepResponse keepingUp(const LocalWhisperStreamLedger::Job &job, const QString &text)
{
    if (job.preview)
        return answer(job, 0, text);
    return answer(job, job.pcm.size() / 3, text, job.final);
}

} // namespace step_answers
