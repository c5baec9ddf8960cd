// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <tests/support/FakeDesktopSettings.h>
#include <tests/support/views/DeterministicViews.h>

#include <gtest/gtest.h>

#include <memory>

// The views' deterministic start-up of the tests over fake desktop settings, made before the
// test's widgets. The application palette follows `desktop` while the fixture lives.
class DeterministicViewFixture : public testing::Test {
protected:
    FakeDesktopSettings desktop;
    std::unique_ptr<ApplicationPalette> applicationPalette = startDeterministicViews(desktop);
};
