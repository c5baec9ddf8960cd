// SPDX-License-Identifier: GPL-3.0-or-later
// The entry of journal recovery and the check every step that saves a capture makes.
#include "PublicEngineDriver.h"

#include "CaptureRecoveryPass.h"

#include <QuorvantisProduct/model/ProductError.h>

namespace {

const QString kPendingDeletion =
    QStringLiteral("This recording is pending deletion. Reopen Library to finish deleting it.");

} // namespace

QCoro::Task<void> PublicEngineDriver::recoverCaptures(std::shared_ptr<CaptureJournal> resolving, OperationScope scope)
{
    if (!m_active)
        throw CancellationError();
    if (m_recoveryTask.isValid()) {
        const SharedTask<void> running = m_recoveryTask;
        co_await running;
        co_return;
    }
    // Started at once: the pass has reached its first wait when the task is stored.
    const std::weak_ptr<PublicEngineDriver> driver = weak_from_this();
    const SharedTask<void> pass(CaptureRecoveryPass::run(shared_from_this(), m_lifecycle, std::move(resolving),
                                                         std::move(scope)));
    m_recoveryTask = pass;
    m_recoveryUnanswered = false;
    std::exception_ptr failure;
    try {
        co_await pass;
    } catch (...) {
        failure = std::current_exception();
    }
    // Only the caller that started the pass clears it, so this is still that pass.
    if (const std::shared_ptr<PublicEngineDriver> current = driver.lock()) {
        current->m_recoveryTask = {};
        current->m_recoveryUnanswered = false;
    }
    if (failure)
        std::rethrow_exception(failure);
}

void PublicEngineDriver::validateCaptureSavingContext(const QUuid &generation, const QString &id,
                                                      const CancellationToken &cancellation) const
{
    if (!m_active || m_lifecycle != generation)
        throw CancellationError();
    cancellation.throwIfCancelled();
    if (m_deletedHostedIDs.contains(id))
        throw ProductError(kPendingDeletion);
}
