// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisLib/target/FocusedWindowTitle.h>

#include <tests/support/FakeWindowTitles.h>

#include <gtest/gtest.h>

namespace {
// A missing pid must give no title and cause no lookup at all; a known pid gives its title and an
// unknown one gives nothing.
TEST(FocusedWindowTitle, WithoutAPidNothingIsAsked)
{
    FakeWindowTitles titles;
    titles.titles[7] = QStringLiteral("Notes");
    EXPECT_EQ(focusedWindowTitle(titles, std::nullopt), std::nullopt);
    EXPECT_EQ(titles.lookups, 0);
    EXPECT_EQ(focusedWindowTitle(titles, 7), QStringLiteral("Notes"));
    EXPECT_EQ(focusedWindowTitle(titles, 8), std::nullopt);
}
}
