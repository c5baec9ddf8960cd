// SPDX-License-Identifier: GPL-3.0-or-later
#include "ViewToolkit.h"

#include "DesktopKeyboardHabits.h"
#include "KeyboardFocusReturn.h"
#include "PlainTextLabels.h"
#include "PlainToolTips.h"
#include "MenuBarAccessibility.h"
#include "PopupMenuAccessibility.h"
#include "ProductMetrics.h"
#include "ProductStyle.h"

#include <QApplication>
#include <QFontDatabase>
#include <QIcon>
#include <QStyle>

namespace {
const auto fallbackIconTheme = QStringLiteral("Adwaita");
}

std::unique_ptr<ApplicationPalette> startViewToolkit(DesktopSettings &settings, const ViewToolkitOptions &options)
{
    if (!dynamic_cast<ProductStyle *>(QApplication::style()))
        QApplication::setStyle(new ProductStyle);
    // The platform's own search paths, kept from the first start-up so that a later one can
    // bring them back.
    static const QStringList themePaths = QIcon::themeSearchPaths();
    static const QStringList fallbackPaths = QIcon::fallbackSearchPaths();
    if (options.themeSymbols) {
        // The desktop's icon theme stays in charge; Adwaita only fills what it lacks.
        QIcon::setThemeSearchPaths(themePaths);
        QIcon::setFallbackSearchPaths(fallbackPaths);
        QIcon::setFallbackThemeName(fallbackIconTheme);
        // A desktop that names no icon theme leaves Qt with hicolor, the base theme that holds
        // applications' icons and no symbolic ones. Adwaita, which inherits it, is searched first
        // then, as the desktop's other toolkits do, so that the window's symbols are found without
        // reading hicolor's long index; an icon only hicolor has is still found behind it.
        if (QIcon::themeName() == QLatin1String("hicolor"))
            QIcon::setThemeName(fallbackIconTheme);
    } else {
        // No theme is found anywhere, so every symbol falls back to its bundled glyph.
        QIcon::setThemeSearchPaths({});
        QIcon::setFallbackSearchPaths({});
        QIcon::setFallbackThemeName(QString());
    }
    QFont font = options.fontFamily.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::GeneralFont)
                                              : QFont(options.fontFamily);
    font.setPixelSize(ProductMetrics::body);
    QApplication::setFont(font);
    DesktopKeyboardHabits::install();
    KeyboardFocusReturn::install();
    PlainTextLabels::install();
    PlainToolTips::install();
    exposePopupMenus();
    exposeMenuBarEntries();
    return std::make_unique<ApplicationPalette>(settings);
}
