// SPDX-License-Identifier: GPL-3.0-or-later
#include "FunctionKeyGesture.h"

#include <cmath>

// Tracks one press at a time. The first down sets its time, a chord or another modifier spoils it,
// and a release is judged and then clears it. Pressed at 10.0, a clean release at 10.8 is a tap;
// one at 11.2 is not.
bool FunctionKeyGesture::consume(const Input &input)
{
    if (input.isChord()) {
        if (m_pressedAt)
            m_interrupted = true;
        return false;
    }
    // A NaN or infinite time cannot be measured against the window, so the press is dropped with
    // it.
    if (!std::isfinite(input.timestamp())) {
        reset();
        return false;
    }
    if (input.down()) {
        if (!m_pressedAt) {
            m_pressedAt = input.timestamp();
            m_interrupted = input.otherModifiers();
        } else if (input.otherModifiers()) {
            m_interrupted = true;
        }
        return false;
    }
    const bool tapped = m_pressedAt && !input.otherModifiers() && !m_interrupted
        && isWithinFunctionKeyTapWindow(*m_pressedAt, input.timestamp());
    reset();
    return tapped;
}

void FunctionKeyGesture::reset()
{
    m_pressedAt.reset();
    m_interrupted = false;
}
