// SPDX-License-Identifier: GPL-3.0-or-later
#include "PasteActivationReadiness.h"

#include <array>
#include <utility>

namespace {
// Names the reasons why activating a paste target failed, one string for each, and finds the
// reason again from its string. Both functions walk the same table, so a row added or renamed here
// changes both directions at once.
constexpr std::array<std::pair<PasteActivationFailure, const char *>, 6> kRawValues { {
    { PasteActivationFailure::cancelled, "cancelled" },
    { PasteActivationFailure::permissionChanged, "permissionChanged" },
    { PasteActivationFailure::targetUnavailable, "targetUnavailable" },
    { PasteActivationFailure::processChanged, "processChanged" },
    { PasteActivationFailure::activationRejected, "activationRejected" },
    { PasteActivationFailure::timedOut, "timedOut" },
} };
}

QString toString(PasteActivationFailure failure)
{
    for (const auto &[value, rawValue] : kRawValues) {
        if (value == failure)
            return QString::fromLatin1(rawValue);
    }
    // Every value passed in must have a row; one without is undefined behaviour, not an empty
    // string.
    Q_UNREACHABLE();
}

std::optional<PasteActivationFailure> pasteActivationFailureFromString(const QString &rawValue)
{
    for (const auto &[value, raw] : kRawValues) {
        if (rawValue == QLatin1String(raw))
            return value;
    }
    // Text that matches no row exactly is reported as no value, and the caller decides what that
    // means.
    return std::nullopt;
}
