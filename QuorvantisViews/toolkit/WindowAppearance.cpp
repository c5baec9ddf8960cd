// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowAppearance.h"

#include <QWidget>

namespace {
constexpr const char *kProperty = "quorvantis.explicitAppearance";
const QString kLight = QStringLiteral("light");
const QString kDark = QStringLiteral("dark");
}

void setExplicitAppearance(QWidget &window, std::optional<ColorScheme> scheme)
{
    if (!scheme) {
        // Setting an invalid QVariant removes a dynamic property, so explicitAppearance then
        // returns nullopt.
        window.setProperty(kProperty, QVariant());
        // An empty palette resolves nothing, so every role comes from the application again.
        window.setPalette(QPalette());
        return;
    }
    // Set before the palette, because setPalette notifies the window at once and a handler that
    // reads the property then should find the new value.
    window.setProperty(kProperty, *scheme == ColorScheme::dark ? kDark : kLight);
    window.setPalette(productPalette(*scheme));
}

std::optional<ColorScheme> explicitAppearance(const QWidget &window)
{
    // A property that was never set reads as an empty string, which matches neither name and ends
    // in nullopt.
    const QString value = window.property(kProperty).toString();
    if (value == kDark)
        return ColorScheme::dark;
    if (value == kLight)
        return ColorScheme::light;
    return std::nullopt;
}

void apply(AppAppearance appearance, std::initializer_list<QWidget *> windows)
{
    // Stays empty for a choice other than light or dark, which makes setExplicitAppearance clear
    // an earlier choice instead of skipping the window.
    std::optional<ColorScheme> scheme;
    if (appearance == AppAppearance::light)
        scheme = ColorScheme::light;
    else if (appearance == AppAppearance::dark)
        scheme = ColorScheme::dark;
    for (QWidget *window : windows) {
        if (window)
            setExplicitAppearance(*window, scheme);
    }
}
