// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the tap driver does with the event it is handling: `completeTap` (swallow the release and
// discard the held-back press), `pass` (deliver it), `bufferDown` (hold this press back),
// `consume` (swallow it), `forwardDownAndPass` (deliver the held-back press, then this event).
class FunctionKeyTapDecision {
public:
    enum class Case { completeTap, pass, bufferDown, consume, forwardDownAndPass };

    static constexpr FunctionKeyTapDecision completeTap(double pressedAt, double releasedAt)
    {
        return FunctionKeyTapDecision(Case::completeTap, pressedAt, releasedAt);
    }
    static constexpr FunctionKeyTapDecision pass() { return FunctionKeyTapDecision(Case::pass); }
    static constexpr FunctionKeyTapDecision bufferDown() { return FunctionKeyTapDecision(Case::bufferDown); }
    static constexpr FunctionKeyTapDecision consume() { return FunctionKeyTapDecision(Case::consume); }
    static constexpr FunctionKeyTapDecision forwardDownAndPass()
    {
        return FunctionKeyTapDecision(Case::forwardDownAndPass);
    }

    constexpr Case decisionCase() const { return m_case; }
    // Of a completed tap; zero otherwise.
    constexpr double pressedAt() const { return m_pressedAt; }
    constexpr double releasedAt() const { return m_releasedAt; }

    friend constexpr bool operator==(const FunctionKeyTapDecision &, const FunctionKeyTapDecision &) = default;

private:
    constexpr explicit FunctionKeyTapDecision(Case decisionCase, double pressedAt = 0, double releasedAt = 0)
        : m_case(decisionCase)
        , m_pressedAt(pressedAt)
        , m_releasedAt(releasedAt)
    {
    }

    Case m_case;
    double m_pressedAt;
    double m_releasedAt;
};
