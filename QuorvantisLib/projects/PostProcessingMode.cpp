// SPDX-License-Identifier: GPL-3.0-or-later
#include "PostProcessingMode.h"

// Converts a post-processing mode to and from its raw text and to its label. The raw texts are
// written only in id(): reading one back compares it with the id of each listed mode, so a mode
// left out of this list could not be read.
QList<PostProcessingMode> PostProcessingMode::allCases()
{
    return { Case::off, Case::automatic, Case::always };
}

// The comparison is exact: "auto" gives automatic, while its label "Auto" gives nothing.
std::optional<PostProcessingMode> PostProcessingMode::fromRawValue(const QString &rawValue)
{
    for (const PostProcessingMode mode : allCases()) {
        if (mode.id() == rawValue)
            return mode;
    }
    return std::nullopt;
}

QString PostProcessingMode::id() const
{
    switch (m_case) {
    case Case::off:
        return QStringLiteral("off");
    case Case::automatic:
        return QStringLiteral("auto");
    case Case::always:
        return QStringLiteral("always");
    }
    Q_UNREACHABLE();
}

QString PostProcessingMode::label() const
{
    switch (m_case) {
    case Case::off:
        return QStringLiteral("Raw");
    case Case::automatic:
        return QStringLiteral("Auto");
    case Case::always:
        return QStringLiteral("Always");
    }
    Q_UNREACHABLE();
}
