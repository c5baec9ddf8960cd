// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/RawValues.h>

#include <QList>
#include <QString>

#include <optional>

// The window appearance chosen in the settings: follow the desktop, or force light or dark.
// Stored as the case name.
enum class AppAppearance { system, light, dark };

inline constexpr RawValueTable<AppAppearance, 3> kAppAppearanceRawValues { {
    { AppAppearance::system, "system" },
    { AppAppearance::light, "light" },
    { AppAppearance::dark, "dark" },
} };

// Every appearance, in this order.
QList<AppAppearance> allAppAppearances();
QString toString(AppAppearance appearance);
// The exact case name only; any other text is no value.
std::optional<AppAppearance> appAppearanceFromString(const QString &rawValue);
