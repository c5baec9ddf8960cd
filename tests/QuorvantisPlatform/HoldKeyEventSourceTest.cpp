// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisPlatform/HoldKeyEventSource.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// Checks that a key name's _L or _R suffix becomes a leading Left or Right and Control is
// shortened to Ctrl, while a name without a side, such as F12, stays as it is.
TEST(HoldKeyEventSource, KeysAreNamedToTheUserPlainly)
{
    const struct {
        QString keyName;
        QString displayName;
    } rows[] = {
        {kDefaultHoldKeyName, u"Right Ctrl"_s},
        {u"Control_L"_s, u"Left Ctrl"_s},
        {u"Super_R"_s, u"Right Super"_s},
        {u"Alt_R"_s, u"Right Alt"_s},
        {u"Shift_L"_s, u"Left Shift"_s},
        {u"F12"_s, u"F12"_s},
    };
    for (const auto &row : rows)
        EXPECT_EQ(holdKeyDisplayName(row.keyName), row.displayName);
}
