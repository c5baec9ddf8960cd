// SPDX-License-Identifier: GPL-3.0-or-later
#include "PasteActivationReadiness.h"

#include <QuorvantisFoundation/RawValues.h>

namespace {
// Converts activation failures to their text and back through one table, so the two directions
// cannot drift apart. A new failure needs its own row here and a larger table size; the text also
// ends up in the report's log line.
constexpr RawValueTable<PasteActivationFailure, 6> kRawValues { {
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
    return rawValueOf(kRawValues, failure);
}

std::optional<PasteActivationFailure> pasteActivationFailureFromString(const QString &rawValue)
{
    return valueOfRaw(kRawValues, rawValue);
}
