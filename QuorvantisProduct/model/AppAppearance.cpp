// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppAppearance.h"

// Reads the list, the text and the parse from one table, so the three functions agree on each
// spelling.
QList<AppAppearance> allAppAppearances()
{
    return casesOf(kAppAppearanceRawValues);
}

QString toString(AppAppearance appearance)
{
    return rawValueOf(kAppAppearanceRawValues, appearance);
}

std::optional<AppAppearance> appAppearanceFromString(const QString &rawValue)
{
    return valueOfRaw(kAppAppearanceRawValues, rawValue);
}
