// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisViews/toolkit/ProductPalette.h>
#include <QuorvantisViews/toolkit/ViewToolkit.h>

#include <memory>

class FakeDesktopSettings;

// The start-up of the view tests and the view host, fixed so that a view draws the same pixels on
// every machine: DejaVu Sans at the design's sizes, only our bundled symbols, Reduce Motion on, the
// en_US locale and UTC. Device pixel ratio 1 comes from prepareDeterministicViewProcess on a
// display, and from rendering into images of ratio 1 (ViewCapture) everywhere.

// The test options of the toolkit's start-up.
ViewToolkitOptions deterministicToolkitOptions();

// Before the QApplication is made: no scaling of the screen, and the fixed time zone.
void prepareDeterministicViewProcess();

// The desktop settings of the tests (Reduce Motion on, in `scheme`) set on `desktop`, then the
// toolkit's start-up with the test options, the locale and the time zone. The application palette
// follows `desktop` while the result lives.
[[nodiscard]] std::unique_ptr<ApplicationPalette> startDeterministicViews(FakeDesktopSettings &desktop,
                                                                          ColorScheme scheme = ColorScheme::light);
