// SPDX-License-Identifier: GPL-3.0-or-later
#include "SettingsPage.h"

#include <QuorvantisFoundation/RawValues.h>

namespace {

// Describes the settings panes with two tables keyed by the same cases, one for titles and one for
// symbols. The title table also sets the listing order and is what text is matched against, so
// changing a title changes the raw value and the hash built on it.
constexpr RawValueTable<SettingsPage::Case, 6> kTitles { {
    { SettingsPage::general, "General" },
    { SettingsPage::audio, "Audio" },
    { SettingsPage::transcription, "Transcription" },
    { SettingsPage::keyboard, "Keyboard shortcuts" },
    { SettingsPage::appearance, "Appearance" },
    { SettingsPage::account, "Account" },
} };

// A new pane needs a row here as well as in the title table.
constexpr RawValueTable<SettingsPage::Case, 6> kSymbols { {
    { SettingsPage::general, "gearshape" },
    { SettingsPage::audio, "mic" },
    { SettingsPage::transcription, "text.bubble" },
    { SettingsPage::keyboard, "keyboard" },
    { SettingsPage::appearance, "sun.max" },
    { SettingsPage::account, "person.crop.circle" },
} };

}

QList<SettingsPage> SettingsPage::allCases()
{
    QList<SettingsPage> pages;
    // Each case becomes a page through the implicit constructor.
    for (const Case value : casesOf(kTitles))
        pages.append(value);
    return pages;
}

std::optional<SettingsPage> SettingsPage::fromRawValue(const QString &title)
{
    const std::optional<Case> value = valueOfRaw(kTitles, title);
    if (!value)
        return std::nullopt;
    return SettingsPage(*value);
}

QString SettingsPage::rawValue() const
{
    return rawValueOf(kTitles, m_case);
}

QString SettingsPage::symbol() const
{
    return rawValueOf(kSymbols, m_case);
}
