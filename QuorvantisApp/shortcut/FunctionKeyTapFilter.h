// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/tapkey/FunctionKeyInput.h>
#include <QuorvantisPlatform/tapkey/FunctionKeyTapDecision.h>

// Decides for every input of the tap driver whether its event passes, is held back, is swallowed,
// or releases a held-back press, so that the taps it uses are taken and every other use of the tap
// key reaches the desktop in the order it happened.
class FunctionKeyTapFilter {
public:
    class State {
    public:
        enum class Case { pending, idle, nativeUntilRelease };

        // A clean press is held back and may still become a tap.
        static constexpr State pending(double pressedAt) { return State(Case::pending, pressedAt); }
        // Armed: the next clean press starts a pending tap.
        static constexpr State idle() { return State(Case::idle); }
        // The key is in use natively: everything passes until it is released.
        static constexpr State nativeUntilRelease() { return State(Case::nativeUntilRelease); }

        constexpr Case stateCase() const { return m_case; }
        // Of a pending press; zero otherwise.
        constexpr double pressedAt() const { return m_pressedAt; }

        friend constexpr bool operator==(const State &, const State &) = default;

    private:
        constexpr explicit State(Case stateCase, double pressedAt = 0)
            : m_case(stateCase)
            , m_pressedAt(pressedAt)
        {
        }

        Case m_case;
        double m_pressedAt;
    };

    State state = State::nativeUntilRelease();

    FunctionKeyTapDecision consume(const FunctionKeyInput &input);
};
