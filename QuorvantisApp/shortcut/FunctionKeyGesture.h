// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/tapkey/FunctionKeyInput.h>

#include <optional>

// A tap is a release at most this long after its press, never earlier than it.
inline constexpr double kFunctionKeyTapWindowSeconds = 1.0;

inline bool isWithinFunctionKeyTapWindow(double pressedAt, double releasedAt)
{
    const double held = releasedAt - pressedAt;
    return held >= 0 && held <= kFunctionKeyTapWindowSeconds;
}

// Recognises a quick tap of the tap key alone in the stream of its inputs.
class FunctionKeyGesture {
public:
    using Input = FunctionKeyInput;

    // True exactly when `input` completes a tap: a clean release within the tap window of a press
    // that nothing interrupted.
    bool consume(const Input &input);

    std::optional<double> pressedAt() const { return m_pressedAt; }
    bool interrupted() const { return m_interrupted; }

private:
    void reset();

    std::optional<double> m_pressedAt;
    bool m_interrupted = false;
};
