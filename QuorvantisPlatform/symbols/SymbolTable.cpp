// SPDX-License-Identifier: GPL-3.0-or-later
#include "SymbolTable.h"

#include <QLoggingCategory>

#include <algorithm>
#include <array>

namespace {
using namespace Qt::Literals::StringLiterals;

// Turns a design name into an icon through one constant table. symbolIcon() finds the entry with
// findSymbol(), asks the icon theme for the entry's theme name, and falls back to the bundled SVG
// named after the design name. An entry marked fallback-only skips the theme lookup when the
// current theme is also the fallback theme. The table is never changed while the program runs, and
// the icons are not cached here: each call of symbolIcon() searches again.
Q_LOGGING_CATEGORY(symbolsLog, "quorvantis.symbols")

constexpr bool fallbackOnly = true;

// Entries are views on string literals in a constant array, so the span and the pointers handed
// out below stay valid for the whole run. Design names must be unique, as findSymbol() stops at
// the first match. Theme names may repeat: "mic" and "mic.fill" both give
// audio-input-microphone-symbolic, and differ only when their bundled glyphs are drawn.
const std::array kSymbols {
    Symbol { "doc.on.clipboard"_L1, "edit-copy-symbolic"_L1 },
    Symbol { "square.and.arrow.up"_L1, "document-send-symbolic"_L1 },
    Symbol { "pip.enter"_L1, "picture-in-picture-symbolic"_L1, fallbackOnly },
    Symbol { "ellipsis.circle"_L1, "view-more-symbolic"_L1 },
    Symbol { "sidebar.left"_L1, "sidebar-show-symbolic"_L1 },
    Symbol { "hourglass"_L1, "hourglass-symbolic"_L1, fallbackOnly },
    Symbol { "record.circle"_L1, "media-record-symbolic"_L1 },
    Symbol { "record.circle.fill"_L1, "media-record-symbolic"_L1 },
    Symbol { "pause.fill"_L1, "media-playback-pause-symbolic"_L1 },
    Symbol { "pause.circle"_L1, "media-playback-pause-symbolic"_L1 },
    Symbol { "play.fill"_L1, "media-playback-start-symbolic"_L1 },
    Symbol { "stop.fill"_L1, "media-playback-stop-symbolic"_L1 },
    Symbol { "gearshape"_L1, "emblem-system-symbolic"_L1 },
    Symbol { "mic"_L1, "audio-input-microphone-symbolic"_L1 },
    Symbol { "text.bubble"_L1, "chat-message-new-symbolic"_L1 },
    Symbol { "keyboard"_L1, "input-keyboard-symbolic"_L1 },
    Symbol { "sun.max"_L1, "display-brightness-symbolic"_L1 },
    Symbol { "person.crop.circle"_L1, "avatar-default-symbolic"_L1 },
    Symbol { "person.crop.circle.badge.plus"_L1, "contact-new-symbolic"_L1 },
    Symbol { "arrow.left"_L1, "go-previous-symbolic"_L1 },
    Symbol { "arrow.down"_L1, "go-down-symbolic"_L1 },
    Symbol { "arrow.clockwise"_L1, "view-refresh-symbolic"_L1 },
    Symbol { "arrow.up.right.square"_L1, "external-link-symbolic"_L1, fallbackOnly },
    Symbol { "waveform"_L1, "audio-waveform-symbolic"_L1, fallbackOnly },
    Symbol { "clipboard"_L1, "edit-paste-symbolic"_L1 },
    Symbol { "questionmark.circle"_L1, "dialog-question-symbolic"_L1 },
    Symbol { "rectangle.portrait.and.arrow.right"_L1, "system-log-out-symbolic"_L1 },
    Symbol { "gauge.with.dots.needle.33percent"_L1, "speedometer-symbolic"_L1, fallbackOnly },
    Symbol { "magnifyingglass"_L1, "edit-find-symbolic"_L1 },
    Symbol { "xmark"_L1, "window-close-symbolic"_L1 },
    Symbol { "xmark.circle"_L1, "process-stop-symbolic"_L1 },
    Symbol { "xmark.circle.fill"_L1, "edit-clear-symbolic"_L1 },
    Symbol { "checkmark"_L1, "object-select-symbolic"_L1 },
    Symbol { "checkmark.circle"_L1, "emblem-default-symbolic"_L1 },
    Symbol { "clock"_L1, "document-open-recent-symbolic"_L1 },
    Symbol { "info.circle"_L1, "help-about-symbolic"_L1 },
    Symbol { "note.text"_L1, "text-x-generic-symbolic"_L1 },
    Symbol { "envelope"_L1, "mail-unread-symbolic"_L1 },
    Symbol { "macwindow"_L1, "focus-windows-symbolic"_L1 },
    Symbol { "bubble.left"_L1, "user-available-symbolic"_L1 },
    Symbol { "wifi.exclamationmark"_L1, "network-wireless-no-route-symbolic"_L1 },
    Symbol { "exclamationmark.circle.fill"_L1, "emblem-important-symbolic"_L1 },
    Symbol { "minus.circle"_L1, "list-remove-symbolic"_L1 },
    Symbol { "gear"_L1, "emblem-system-symbolic"_L1 },
    Symbol { "text.badge.star"_L1, "starred-symbolic"_L1 },
    Symbol { "exclamationmark.triangle.fill"_L1, "dialog-warning-symbolic"_L1 },
    Symbol { "mic.fill"_L1, "audio-input-microphone-symbolic"_L1 },
};
}

std::span<const Symbol> symbolTable()
{
    return kSymbols;
}

const Symbol *findSymbol(QStringView name)
{
    // A linear search with an exact, case-sensitive comparison: "Mic" does not find "mic".
    const auto found = std::find_if(
        kSymbols.begin(), kSymbols.end(), [name](const Symbol &symbol) { return symbol.name == name; });
    return found == kSymbols.end() ? nullptr : &*found;
}

QString bundledGlyphPath(const Symbol &symbol)
{
    // The file is named after the design name, not the theme name: "pip.enter" gives
    // :/quorvantis/symbols/pip.enter.svg. Renaming an entry therefore means renaming its resource
    // as well.
    return u":/quorvantis/symbols/"_s + QString(symbol.name) + u".svg"_s;
}

QIcon symbolIcon(QStringView name)
{
    const Symbol *symbol = findSymbol(name);
    Q_ASSERT_X(symbol, "symbolIcon", "a symbol name that is not in the table");
    // Reached only where the assertion is compiled out; the entry is dereferenced below, so an
    // unknown name has to end here.
    if (!symbol) {
        qCWarning(symbolsLog) << "No symbol is named" << name;
        return {};
    }
    // Where the fallback theme is the icon theme itself, a name it lacks is our glyph at once: the
    // rest of that search is hicolor, the base theme of applications' icons, whose index costs more
    // to read than every symbol of the window.
    if (symbol->fallbackOnly && QIcon::themeName() == QIcon::fallbackThemeName())
        return QIcon(bundledGlyphPath(*symbol));
    // The glyph is read only when no theme draws the symbol.
    const QIcon themed = QIcon::fromTheme(QString(symbol->themeName));
    // An icon can be non-null and still offer no size to draw, so both are tested before the
    // theme's icon is trusted to show something. A fallback-only symbol comes this way too when
    // another theme is in use, since that theme may have the name.
    if (themed.isNull() || themed.availableSizes().isEmpty())
        return QIcon(bundledGlyphPath(*symbol));
    return themed;
}
