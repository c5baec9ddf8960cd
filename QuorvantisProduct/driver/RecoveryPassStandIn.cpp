// SPDX-License-Identifier: GPL-3.0-or-later
// Stands in for the recovery pass until it lands: an inactive driver refuses, nothing is recovered.
#include "PublicEngineDriver.h"

QCoro::Task<void> PublicEngineDriver::recoverCaptures(std::shared_ptr<CaptureJournal>, OperationScope)
{
    if (!m_active)
        throw CancellationError();
    co_return;
}
