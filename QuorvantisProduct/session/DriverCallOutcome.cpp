// SPDX-License-Identifier: GPL-3.0-or-later
#include "DriverCallOutcome.h"

#include <QuorvantisFoundation/UserFacingError.h>

// Rethrows the stored exception to choose its text by type; no failure, or one outside the named
// types, gives an empty string.
QString DriverCallOutcome::failureDescription() const
{
    if (!failure)
        return {};
    try {
        std::rethrow_exception(failure);
    } catch (const UserFacingError &error) {
        return error.description();
    } catch (const std::exception &error) {
        return QString::fromLocal8Bit(error.what());
    } catch (...) {
        return {};
    }
}
