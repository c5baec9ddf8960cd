// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocalWhisperStreamLedger.h"

#include <QuorvantisFoundation/WhiteSpace.h>
#include <QuorvantisLocalIntegration/steps/LocalWhisperStepLimits.h>
#include <QuorvantisLocalIntegration/steps/LocalWhisperStepResponse.h>

#include <algorithm>

namespace {

// Turns captured PCM into recognition jobs and their responses into one committed transcript.
// Chunks gather in m_pending, next() copies a job from its front, and accept() shows the text or
// commits it and moves m_offsetBytes on. While the ledger is valid, m_offsetBytes plus the pending
// size equals m_receivedBytes. A job stays in flight, blocking the next, until accept() or
// clearInFlight() releases it. After endInput(), a final job or a preview that already decoded
// everything completes the ledger.
bool localWhisperStreamLedgerTextFits(const QString &text)
{
    return local_step::utf8Bytes(text) <= LocalWhisperStreamLedger::kMaximumTextBytes;
}

} // namespace

void LocalWhisperStreamLedger::append(const QByteArray &chunk)
{
    if (m_invalid || chunk.isEmpty())
        return;
    if (m_ended || chunk.size() % 2 != 0 || m_pending.size() + chunk.size() > kMaximumPendingBytes) {
        invalidate();
        return;
    }
    // New audio lies past what the stored preview decoded, so that preview can no longer stand in
    // for the final step.
    m_completedPreview.reset();
    m_pending.append(chunk);
    m_receivedBytes += chunk.size();
}

void LocalWhisperStreamLedger::endInput()
{
    m_ended = true;
    if (m_invalid || m_complete || m_inFlight)
        return;
    if (!m_completedPreview)
        return;
    const CompletedPreview &preview = *m_completedPreview;
    // Adopted only if nothing moved since: when a preview decoded all 72000 bytes of a capture,
    // the ledger completes here without a final job.
    if (preview.offsetBytes != m_offsetBytes || preview.endBytes != m_receivedBytes || preview.context != m_context
        || m_offsetBytes + m_pending.size() != preview.endBytes)
        return;
    const QString text = concatenate(m_text, preview.text);
    if (!localWhisperStreamLedgerTextFits(text)) {
        invalidate();
        return;
    }
    m_text = text;
    m_offsetBytes = preview.endBytes;
    m_pending.clear();
    m_complete = true;
    m_previous.reset();
    m_context.reset();
    m_completedPreview.reset();
}

std::optional<LocalWhisperStreamLedger::Job> LocalWhisperStreamLedger::next()
{
    if (m_invalid || m_complete || m_inFlight)
        return std::nullopt;
    if (m_ended) {
        // A tail under 4800 bytes is decoded again with the last step's audio; without a
        // checkpoint, as after an empty capture, the ledger gives up.
        if (m_pending.size() < kMinimumFinalTailBytes && !rollbackFinalTail()) {
            invalidate();
            return std::nullopt;
        }
        if (m_pending.size() <= kMaximumFinalBytes)
            return issue(m_pending.size(), true, false);
    }
    // After the end this is reached only with more than 2928000 bytes left: 3000000 pending gives
    // a step of 1452000, and if that commits whole, the remaining 1548000 go out as final.
    if (m_pending.size() >= kNonFinalStepBytes)
        return issue(kNonFinalStepBytes, false, false);
    if (m_ended)
        return std::nullopt;
    const bool initialPreviewDue = !m_offeredInitialPreview && m_pending.size() >= kInitialPreviewBytes;
    if (!initialPreviewDue && m_receivedBytes - m_previewedBytes < kPreviewIntervalBytes)
        return std::nullopt;
    m_offeredInitialPreview = true;
    // Only a full interval moves the mark: a first preview at 24000 bytes leaves it at 0, so the
    // next is due at 72000 received, then at 144000.
    if (m_receivedBytes - m_previewedBytes >= kPreviewIntervalBytes)
        m_previewedBytes = m_receivedBytes;
    // Marked final as well, so that accept() can commit it if the input ends while it runs.
    return issue(m_pending.size(), true, true);
}

std::optional<QString> LocalWhisperStreamLedger::accept(const LocalWhisperStepResponse &response, const Job &job)
{
    if (!answersJobInFlight(job)) {
        invalidate();
        return std::nullopt;
    }
    m_inFlight.reset();
    const bool coversEverything = m_pending.size() == job.pcm.size();
    if (job.preview && !m_ended) {
        // Audio that arrived during decoding makes the sizes differ; the text may still be shown
        // but cannot complete the ledger.
        if (response.eofComplete && coversEverything && localWhisperStreamLedgerTextFits(response.text))
            m_completedPreview = CompletedPreview{.offsetBytes = job.offsetBytes,
                                                  .endBytes = m_receivedBytes,
                                                  .context = m_context,
                                                  .text = response.text};
        return publish(concatenate(m_text, response.text));
    }
    // The input ended during a preview that missed some audio: it is dropped uncommitted, and
    // next() can issue a proper final job.
    if (job.preview && !(response.eofComplete && coversEverything))
        return std::nullopt;
    m_completedPreview.reset();
    if (job.final) {
        if (!commitFinal(response, job))
            invalidate();
        return std::nullopt;
    }
    if (!commitStep(response, job)) {
        invalidate();
        return std::nullopt;
    }
    return m_ended ? std::nullopt : publish(m_text);
}

// Without eofComplete, only a response that made no progress can be retried, and only once,
// because the rollback uses up the checkpoint.
bool LocalWhisperStreamLedger::commitFinal(const LocalWhisperStepResponse &response, const Job &job)
{
    if (response.eofComplete) {
        const QString text = concatenate(m_text, response.text);
        if (m_pending.size() != job.pcm.size() || !localWhisperStreamLedgerTextFits(text))
            return false;
        m_text = text;
        m_offsetBytes = job.offsetBytes + job.pcm.size();
        m_pending.clear();
        m_context.reset();
        m_previous.reset();
        m_complete = m_ended && m_offsetBytes == m_receivedBytes;
        return true;
    }
    // No progress at all: decode the last committed step's audio again together with the tail.
    return !job.preview && response.nextSeekSamples16k == 0 && rollbackFinalTail();
}

bool LocalWhisperStreamLedger::commitStep(const LocalWhisperStepResponse &response, const Job &job)
{
    // At 3 bytes a sample, 480000 samples are 1440000 bytes, which lie on the 480-byte grid and
    // leave 12000 of a 1452000-byte step pending.
    const qint64 committed = local_step::kCaptureBytesPerSample * response.nextSeekSamples16k;
    if (committed < 1 || committed % kGridBytes != 0 || committed > job.pcm.size())
        return false;
    if (!response.nextContext
        || local_step::kCaptureBytesPerSample * response.nextContext->nextOffsetSamples16k != job.offsetBytes + committed)
        return false;
    const QString text = concatenate(m_text, response.text);
    if (!localWhisperStreamLedgerTextFits(text))
        return false;
    // Taken before the state below changes, so that a rollback restores audio, offset, context and
    // text together.
    m_previous = Checkpoint{.consumedPCM = m_pending.first(committed),
                            .offsetBytes = job.offsetBytes,
                            .context = m_context,
                            .text = m_text};
    m_pending.remove(0, committed);
    m_offsetBytes = job.offsetBytes + committed;
    m_context = response.nextContext;
    m_text = text;
    // The mark may not lie past the commit point: 1440000 drops to 1392000 when a step ends there,
    // so the next preview is due at 1464000 received.
    m_previewedBytes = std::min(m_previewedBytes, m_offsetBytes);
    return true;
}

bool LocalWhisperStreamLedger::answersJobInFlight(const Job &job) const
{
    // Chunks may arrive while the job runs, so its PCM need only be a prefix of the pending audio.
    return !m_invalid && m_inFlight == job.generation && job.offsetBytes == m_offsetBytes && job.context == m_context
        && m_pending.startsWith(job.pcm);
}

LocalWhisperStreamLedger::Job LocalWhisperStreamLedger::issue(qint64 bytes, bool final, bool preview)
{
    ++m_generation;
    m_inFlight = m_generation;
    return {.generation = m_generation,
            .offsetBytes = m_offsetBytes,
            .pcm = m_pending.first(bytes),
            .context = m_context,
            .final = final,
            .preview = preview};
}

bool LocalWhisperStreamLedger::rollbackFinalTail()
{
    if (!m_previous || m_previous->consumedPCM.size() + m_pending.size() > kMaximumFinalBytes)
        return false;
    m_pending.prepend(m_previous->consumedPCM);
    m_offsetBytes = m_previous->offsetBytes;
    m_context = m_previous->context;
    m_text = m_previous->text;
    m_previous.reset();
    return true;
}

std::optional<QString> LocalWhisperStreamLedger::publish(const QString &candidate)
{
    if (candidate.isEmpty() || candidate == m_published || !localWhisperStreamLedgerTextFits(candidate))
        return std::nullopt;
    m_published = candidate;
    return candidate;
}

void LocalWhisperStreamLedger::invalidate()
{
    m_invalid = true;
    m_complete = false;
    m_pending.clear();
    m_previous.reset();
    m_context.reset();
    m_inFlight.reset();
    m_completedPreview.reset();
    m_text.clear();
    m_published.clear();
}

// A blank addition leaves no trailing space, and the first text gets no leading one.
QString LocalWhisperStreamLedger::concatenate(const QString &committed, const QString &addition)
{
    const QString trimmed = trimmedOfUnicodeWhiteSpace(addition);
    if (committed.isEmpty())
        return trimmed;
    if (trimmed.isEmpty())
        return committed;
    return committed + QLatin1Char(' ') + trimmed;
}
