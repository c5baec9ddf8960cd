// SPDX-License-Identifier: GPL-3.0-or-later
#include "NativeAppearanceCheck.h"

#include <QuorvantisProduct/model/ProductError.h>
#include <QuorvantisViews/toolkit/WindowAppearance.h>

#include <QApplication>
#include <QWidget>

#include <algorithm>

namespace {
// Compares the colour scheme of a set of widgets with the one an appearance step calls for and
// throws on the first kind of mismatch. verify() makes sure that no pointer is null before it
// reads palettes, then looks at the widgets, the windows' own marks and the application palette in
// turn. The last two failures carry no labels, so their message has nothing between the colon and
// the full stop.
ProductError diverged(AppAppearance step, const QStringList &labels)
{
    return ProductError(QStringLiteral("Native window and hosted content appearance diverged for ") + toString(step)
                        + QStringLiteral(": ") + labels.join(QStringLiteral(", ")) + u'.');
}

// A window's own appearance: a palette set on it, or the explicit mark.
bool hasOwnAppearance(const QWidget &window)
{
    return window.testAttribute(Qt::WA_SetPalette) || explicitAppearance(window).has_value();
}
}

void NativeAppearanceCheck::verify() const
{
    const bool complete = std::all_of(subjects.begin(), subjects.end(), [](const Subject &subject) { return subject.widget; })
        && std::all_of(windows.begin(), windows.end(), [](const QWidget *window) { return window; });
    if (!complete)
        throw ProductError(QStringLiteral("Appearance fixture views are unavailable."));

    // The application palette decides for System; the explicit themes override it.
    ColorScheme expected = colorSchemeOf(QApplication::palette());
    if (step == AppAppearance::light)
        expected = ColorScheme::light;
    else if (step == AppAppearance::dark)
        expected = ColorScheme::dark;
    // Collected over the whole list so that one error names every diverged widget.
    QStringList divergedLabels;
    for (const Subject &subject : subjects) {
        if (colorSchemeOf(subject.widget->palette()) != expected)
            divergedLabels.append(subject.label);
    }
    if (!divergedLabels.isEmpty())
        throw diverged(step, divergedLabels);

    // Limited to System, because an explicit theme may well leave a palette or mark on the window.
    if (step == AppAppearance::system
        && std::any_of(windows.begin(), windows.end(), [](const QWidget *window) { return hasOwnAppearance(*window); }))
        throw diverged(step, {});
    // Holds for explicit themes too: they belong on the windows, not on the application.
    if (QApplication::palette().cacheKey() != startingApplicationPalette)
        throw diverged(step, {});
}
