// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisViews/toolkit/ViewToolkit.h>

#include <tests/support/FakeDesktopSettings.h>

#include <gtest/gtest.h>

#include <memory>

// The views' start-up over fake desktop settings, made before the test's widgets as the shell
// does it. The application palette follows `desktop` while the fixture lives.
class ViewToolkitFixture : public testing::Test {
protected:
    FakeDesktopSettings desktop;
    std::unique_ptr<ApplicationPalette> applicationPalette = startViewToolkit(desktop);
};
