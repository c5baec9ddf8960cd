// SPDX-License-Identifier: GPL-3.0-or-later
#include "ApplicationPalette.h"

#include "ProductPalette.h"

#include <QApplication>
#include <QPixmapCache>

#include <utility>

// Applies the palette once at construction and then on each settings change, skipping changes that
// leave the colour scheme as it was.
ApplicationPalette::ApplicationPalette(DesktopSettings &settings, QObject *parent)
    : QObject(parent)
    , m_settings(&settings)
{
    connect(&settings, &DesktopSettings::changed, this, &ApplicationPalette::apply);
    apply();
}

void ApplicationPalette::apply()
{
    const ColorScheme scheme = m_settings->colorScheme();
    // m_applied starts empty, which equals no scheme, so the first call always sets the palette.
    if (std::exchange(m_applied, scheme) == scheme)
        return;
    QApplication::setPalette(productPalette(scheme));
    // Pixmaps the style cached were drawn in the old colours.
    QPixmapCache::clear();
}
