// SPDX-License-Identifier: GPL-3.0-or-later
#include "ViewToolkit.h"

#include "ProductMetrics.h"

#include <QApplication>
#include <QFontDatabase>
#include <QIcon>
#include <QStyle>
#include <QStyleFactory>

std::unique_ptr<ApplicationPalette> startViewToolkit(DesktopSettings &settings)
{
    if (QApplication::style()->name() != QLatin1String("fusion"))
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // The desktop's icon theme stays in charge; Adwaita only fills what it lacks.
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(ProductMetrics::body);
    QApplication::setFont(font);
    return std::make_unique<ApplicationPalette>(settings);
}
