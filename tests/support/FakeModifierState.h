// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/ModifierState.h>

// The keys the test's user holds; absent stands for a keyboard that cannot be read. `reads` counts
// the questions.
class FakeModifierState final : public ModifierState {
public:
    std::optional<Modifiers> held = Modifiers();
    mutable int reads = 0;

    std::optional<Modifiers> current() const override
    {
        ++reads;
        return held;
    }
};
