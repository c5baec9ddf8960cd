// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include <span>

// One symbol the windows draw: the design's name for it, the freedesktop icon-theme name that
// shows it (the freedesktop standard icon name, else Adwaita's symbolic one), and whether Adwaita 43,
// the fallback theme, lacks that name, so that our own glyph is what users of it see.
struct Symbol {
    QLatin1StringView name;
    QLatin1StringView themeName;
    bool fallbackOnly = false;
};

// Every symbol of the windows, in one table. The desktop's icon theme draws a symbol first, then
// Adwaita (the fallback theme the views set), then our own 16 px glyph bundled as a resource. Where
// the icon theme is the fallback theme itself, a fallback-only symbol is always our glyph.
std::span<const Symbol> symbolTable();

// The table's entry of that name, or nullptr.
const Symbol *findSymbol(QStringView name);

// The resource path of the glyph drawn for this project.
QString bundledGlyphPath(const Symbol &symbol);

// The icon of a symbol, monochrome, in the theme's colour. A name that is not in the table is a
// programming error: it asserts in debug builds, else gives an empty icon and logs a warning.
QIcon symbolIcon(QStringView name);
