// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppAppearance.h"

#include <QuorvantisFoundation/RawValues.h>

namespace {
constexpr RawValueTable<AppAppearance, 3> kRawValues { {
    { AppAppearance::system, "system" },
    { AppAppearance::light, "light" },
    { AppAppearance::dark, "dark" },
} };
}

QList<AppAppearance> allAppAppearances()
{
    return casesOf(kRawValues);
}

QString toString(AppAppearance appearance)
{
    return rawValueOf(kRawValues, appearance);
}

std::optional<AppAppearance> appAppearanceFromString(const QString &rawValue)
{
    return valueOfRaw(kRawValues, rawValue);
}
