// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ApplicationPalette.h"

#include <QString>

#include <memory>

class DesktopSettings;

// What the start-up may fix instead of taking it from the desktop. The application leaves all of
// it to the desktop; tests and the view host fix it, so that a view draws the same pixels on
// every machine.
struct ViewToolkitOptions {
    // The family of the default font; empty: the desktop's UI font.
    QString fontFamily {};
    // Whether symbols come from the desktop's icon theme (and Adwaita) before our bundled glyphs;
    // off: always our bundled glyphs.
    bool themeSymbols = true;
};

// Sets the views up, once, before any widget exists: the Fusion style, the application palette
// and the object that keeps it in the desktop's colour scheme (returned: the palette follows the
// settings while the caller keeps it), Adwaita as the fallback icon theme (and as the theme where
// the desktop names none), the default font of ProductMetrics::body pixels, labels and tooltips
// that show their text as it stands (PlainTextLabels, PlainToolTips), the desktop's keyboard
// habits (DesktopKeyboardHabits), the keyboard's return after a dialog or menu
// (KeyboardFocusReturn), the open popup menus in the accessibility tree (exposePopupMenus) and
// the menu bars' entries opened by their action as by the keyboard (exposeMenuBarEntries).
// The application shell calls it, and so do the view tests.
[[nodiscard]] std::unique_ptr<ApplicationPalette> startViewToolkit(DesktopSettings &settings,
                                                                   const ViewToolkitOptions &options = {});
