// SPDX-License-Identifier: GPL-3.0-or-later
#include "DeterministicViews.h"

#include <tests/support/FakeDesktopSettings.h>

#include <QLocale>
#include <QtGlobal>

#include <ctime>

namespace {
// Pins what could make a view draw differently between machines, in two steps. The first sets the
// environment Qt reads while the application is made, so it has to run before that; the second
// sets locale and desktop settings before the toolkit starts with them. Both fix the time zone.
void useFixedTimeZone()
{
    qputenv("TZ", "UTC");
    // Makes the C library take up the new TZ even if it has already read another.
    tzset();
}
}

ViewToolkitOptions deterministicToolkitOptions()
{
    return { .fontFamily = QStringLiteral("DejaVu Sans"), .themeSymbols = false };
}

void prepareDeterministicViewProcess()
{
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qputenv("QT_SCALE_FACTOR", "1");
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
    qunsetenv("QT_FONT_DPI");
    useFixedTimeZone();
}

std::unique_ptr<ApplicationPalette> startDeterministicViews(FakeDesktopSettings &desktop, ColorScheme scheme)
{
    useFixedTimeZone();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    desktop.set({ .colorScheme = scheme, .reduceMotion = true });
    return startViewToolkit(desktop, deterministicToolkitOptions());
}
