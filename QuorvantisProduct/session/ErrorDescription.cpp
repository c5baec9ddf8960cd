// SPDX-License-Identifier: GPL-3.0-or-later
#include "ErrorDescription.h"

#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisFoundation/UserFacingError.h>

// Rethrows the error so that the catch clauses sort it by type; cancellation stands first and
// yields none instead of a text.
std::optional<QString> errorDescription(const std::exception_ptr &error)
{
    try {
        // Needs a non-null pointer.
        std::rethrow_exception(error);
    } catch (const CancellationError &) {
        return std::nullopt;
    } catch (const UserFacingError &failure) {
        return failure.description();
    } catch (const std::exception &failure) {
        return QString::fromLocal8Bit(failure.what());
    }
}
