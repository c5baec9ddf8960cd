// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/desktop/DesktopSettings.h>

#include <QColor>
#include <QPalette>

class QWidget;

using ColorScheme = DesktopAppearance::ColorScheme;

// The colours the design names that QPalette has no role for, in light and dark pairs.
enum class SemanticColor {
    primary,
    secondary,
    tertiary,
    accent,
    // The keyboard focus ring: the accent, lighter in the dark appearance so that it stands out
    // 3:1 from a control's face as well as from the window.
    focusRing,
    label,
    textBackground,
    controlBackground,
    windowBackground,
    red,
    orange,
    green,
    indigo,
};

// Our palette for the Fusion style in one appearance: every role in the Active, Inactive and
// Disabled groups. The Inactive group is the look of a window that is not in front.
QPalette productPalette(ColorScheme scheme);

// The appearance a palette was made for, told by its window colour's lightness.
ColorScheme colorSchemeOf(const QPalette &palette);

QColor semanticColor(SemanticColor color, ColorScheme scheme);
// The colour in the appearance of the widget's own palette (a window may have its own).
QColor semanticColor(SemanticColor color, const QWidget &widget);

// The colour with its alpha multiplied by `opacity` (0 to 1), as the design's "colour at opacity".
QColor atOpacity(QColor color, qreal opacity);
