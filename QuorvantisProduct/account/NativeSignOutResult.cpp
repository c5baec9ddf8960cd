// SPDX-License-Identifier: GPL-3.0-or-later
#include "NativeSignOutResult.h"

#include <QuorvantisFoundation/RawValues.h>

namespace {
// Maps the two sign-out outcomes to their raw names and user notices, with one table serving both
// directions so that `fromRawValue` accepts what `rawValue` returns.
constexpr RawValueTable<NativeSignOutResult::Case, 2> kRawValues { {
    { NativeSignOutResult::signedOut, "signedOut" },
    { NativeSignOutResult::alreadySignedOut, "alreadySignedOut" },
} };
}

std::optional<NativeSignOutResult> NativeSignOutResult::fromRawValue(const QString &rawValue)
{
    const std::optional<Case> value = valueOfRaw(kRawValues, rawValue);
    // Unknown text is an ordinary empty result, not an exception, so callers have to test it
    // before use.
    if (!value)
        return std::nullopt;
    return NativeSignOutResult(*value);
}

QString NativeSignOutResult::rawValue() const
{
    return rawValueOf(kRawValues, m_case);
}

QString NativeSignOutResult::message() const
{
    switch (m_case) {
    case signedOut:
        return QStringLiteral("Signed out on this computer.");
    case alreadySignedOut:
        return QStringLiteral("Already signed out on this computer.");
    }
    Q_UNREACHABLE();
}
