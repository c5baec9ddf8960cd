// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

// A pane of the settings page; its raw value is its title.
class SettingsPage {
public:
    enum Case { general, audio, transcription, keyboard, appearance, account };

    constexpr SettingsPage(Case value)
        : m_case(value)
    {
    }

    // Every pane, in the order the settings page lists them.
    static QList<SettingsPage> allCases();
    // The pane whose title is exactly `title`; any other text is no pane.
    static std::optional<SettingsPage> fromRawValue(const QString &title);

    constexpr Case value() const { return m_case; }
    // The title, e.g. "Keyboard shortcuts".
    QString rawValue() const;
    // The name of the symbol drawn beside the title; the views map it to an icon.
    QString symbol() const;

    constexpr bool operator==(const SettingsPage &) const = default;

private:
    Case m_case;
};

inline size_t qHash(SettingsPage page, size_t seed = 0)
{
    return qHash(page.rawValue(), seed);
}
