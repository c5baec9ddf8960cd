// SPDX-License-Identifier: GPL-3.0-or-later
#include "NativePCMRecorderTapFormatSelection.h"

// Converts the tap format choice to text and back; both directions must keep the same spellings,
// or a written value can no longer be read.
QString toString(NativePCMRecorderTapFormatSelection selection)
{
    switch (selection) {
    case NativePCMRecorderTapFormatSelection::inputScope:
        return QStringLiteral("inputScope");
    case NativePCMRecorderTapFormatSelection::outputScope:
        return QStringLiteral("outputScope");
    }
    return {};
}

// The comparison is case-sensitive: "InputScope" gives nullopt, and the caller decides what to use
// instead.
std::optional<NativePCMRecorderTapFormatSelection>
nativePCMRecorderTapFormatSelectionFromString(const QString &rawValue)
{
    if (rawValue == QLatin1String("inputScope"))
        return NativePCMRecorderTapFormatSelection::inputScope;
    if (rawValue == QLatin1String("outputScope"))
        return NativePCMRecorderTapFormatSelection::outputScope;
    return std::nullopt;
}
