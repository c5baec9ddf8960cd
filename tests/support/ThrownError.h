// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/UserFacingError.h>

#include <QString>

#include <optional>
#include <utility>

// The sentence of the UserFacingError that `call` throws, or nothing when it returns. Other
// exceptions pass through and fail the test.
template<typename Call>
std::optional<QString> thrownDescription(Call &&call)
{
    try {
        std::forward<Call>(call)();
    } catch (const UserFacingError &error) {
        return error.description();
    }
    return std::nullopt;
}
