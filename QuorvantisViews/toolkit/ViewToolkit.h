// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ApplicationPalette.h"

#include <memory>

class DesktopSettings;

// Sets the views up, once, before any widget exists: the Fusion style, the application palette
// and the object that keeps it in the desktop's colour scheme (returned: the palette follows the
// settings while the caller keeps it), Adwaita as the fallback icon theme, and the default font
// of ProductMetrics::body pixels. The application shell calls it, and so do the view tests.
[[nodiscard]] std::unique_ptr<ApplicationPalette> startViewToolkit(DesktopSettings &settings);
