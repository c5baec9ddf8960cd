// SPDX-License-Identifier: GPL-3.0-or-later
// The capture controls. Until the driver prepares captures itself, a start is refused and the other
// controls find no capture to act on.
#include "PublicEngineDriver.h"

QCoro::Task<void> PublicEngineDriver::start(ProductPreferences, OperationScope, CancellationToken cancellation)
{
    enterCall(cancellation);
    throw ProductUpdateError(ProductUpdateError::Kind::unavailable);
    co_return;
}

QCoro::Task<void> PublicEngineDriver::pause(OperationScope, CancellationToken cancellation)
{
    enterCall(cancellation);
    co_return;
}

QCoro::Task<void> PublicEngineDriver::resume(OperationScope, CancellationToken cancellation)
{
    enterCall(cancellation);
    co_return;
}

QCoro::Task<void> PublicEngineDriver::stop(OperationScope, CancellationToken cancellation)
{
    enterCall(cancellation);
    co_return;
}

QCoro::Task<void> PublicEngineDriver::discard(OperationScope, CancellationToken cancellation)
{
    enterCall(cancellation);
    co_return;
}
