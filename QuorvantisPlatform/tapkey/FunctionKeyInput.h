// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One input of the tap key's stream: a transition of the tap key itself, or `chord`, anything else
// (another key, a mouse button, a wheel step, an interruption), after which a press in progress is
// no longer a clean tap.
class FunctionKeyInput {
public:
    enum class Case { function, chord };

    // `otherModifiers`: Shift, Control, Alt or Super (not the tap key) was held at that moment;
    // `timestamp`: seconds on a clock that only increases.
    static constexpr FunctionKeyInput function(bool down, bool otherModifiers, double timestamp)
    {
        return FunctionKeyInput(Case::function, down, otherModifiers, timestamp);
    }
    static constexpr FunctionKeyInput chord() { return FunctionKeyInput(Case::chord, false, false, 0); }

    constexpr Case inputCase() const { return m_case; }
    constexpr bool isChord() const { return m_case == Case::chord; }
    constexpr bool down() const { return m_down; }
    constexpr bool otherModifiers() const { return m_otherModifiers; }
    constexpr double timestamp() const { return m_timestamp; }

    friend constexpr bool operator==(const FunctionKeyInput &, const FunctionKeyInput &) = default;

private:
    constexpr FunctionKeyInput(Case inputCase, bool down, bool otherModifiers, double timestamp)
        : m_case(inputCase)
        , m_down(down)
        , m_otherModifiers(otherModifiers)
        , m_timestamp(timestamp)
    {
    }

    Case m_case;
    bool m_down;
    bool m_otherModifiers;
    double m_timestamp;
};
