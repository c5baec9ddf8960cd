// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ProductPalette.h"

#include <QuorvantisProduct/model/AppAppearance.h>

#include <initializer_list>
#include <optional>

class QWidget;

// A window whose appearance the user chose in the settings carries our palette of that
// appearance and says so in its dynamic property "quorvantis.explicitAppearance", which the
// shell's appearance check reads. Without one the window follows the application palette.
void setExplicitAppearance(QWidget &window, std::optional<ColorScheme> scheme);
std::optional<ColorScheme> explicitAppearance(const QWidget &window);

// Gives each window, in order, the appearance chosen in the settings: `light` and `dark` keep it in
// that appearance, `system` lets it follow the desktop again. A null window is passed over; the
// application palette is never touched.
void apply(AppAppearance appearance, std::initializer_list<QWidget *> windows);
