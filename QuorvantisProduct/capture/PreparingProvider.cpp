// SPDX-License-Identifier: GPL-3.0-or-later
#include "PreparingProvider.h"

#include <QuorvantisLib/engine/BlockingOperation.h>

PreparingProvider::PreparingProvider(Preparation prepare)
    : m_prepared(BlockingOperation::run(std::move(prepare)))
{
}

std::exception_ptr PreparingProvider::refusal() const
{
    if (!m_prepared.isFinished() || !QFutureInterfaceBase::get(m_prepared).hasException())
        return nullptr;
    try {
        // Finished: rethrows the preparation's error without waiting.
        QFuture<std::shared_ptr<RecordingTranscriptionProvider>>(m_prepared).waitForFinished();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

std::optional<SharedTask<void>> PreparingProvider::verdict() const
{
    return m_verdict;
}

std::shared_ptr<RecordingTranscriptionSession>
PreparingProvider::makeSession(const RecordingProviderSessionConfiguration &configuration,
                               PartialTranscriptHandler onPartialTranscript)
{
    const std::shared_ptr<PreparingSession> session =
        PreparingSession::make(m_prepared, configuration, std::move(onPartialTranscript));
    m_verdict = session->verdict();
    return session;
}
