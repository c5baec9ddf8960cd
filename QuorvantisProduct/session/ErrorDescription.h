// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <exception>
#include <optional>

// What the user is shown for a failure: a UserFacingError's sentence, or the message of any other
// error. None for a cancellation, which is never shown.
std::optional<QString> errorDescription(const std::exception_ptr &error);
