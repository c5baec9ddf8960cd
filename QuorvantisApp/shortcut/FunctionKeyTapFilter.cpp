// SPDX-License-Identifier: GPL-3.0-or-later
#include "FunctionKeyTapFilter.h"

#include "FunctionKeyGesture.h"

#include <QtGlobal>

#include <cmath>

namespace {
// Runs a three-state machine over the tap key's inputs. A clean press in idle is held back as
// pending, and what follows either completes the tap or hands the press on. Only a release leaves
// nativeUntilRelease, so a press that was already passed on cannot turn into a tap halfway.
bool isClean(const FunctionKeyInput &input)
{
    return !input.otherModifiers() && std::isfinite(input.timestamp());
}
}

FunctionKeyTapDecision FunctionKeyTapFilter::consume(const FunctionKeyInput &input)
{
    switch (state.stateCase()) {
    case State::Case::idle:
        if (!input.isChord() && input.down()) {
            if (isClean(input)) {
                state = State::pending(input.timestamp());
                return FunctionKeyTapDecision::bufferDown();
            }
            state = State::nativeUntilRelease();
        }
        // Also passes the unclean press that was just marked native.
        return FunctionKeyTapDecision::pass();
    case State::Case::pending: {
        const double pressedAt = state.pressedAt();
        if (input.isChord()) {
            state = State::nativeUntilRelease();
            return FunctionKeyTapDecision::forwardDownAndPass();
        }
        if (input.down()) {
            // A repeat is swallowed while its first press is held back, and pressedAt stays that
            // of the first press.
            if (isClean(input))
                return FunctionKeyTapDecision::consume();
            state = State::nativeUntilRelease();
            return FunctionKeyTapDecision::forwardDownAndPass();
        }
        // Any release ends the pending press. Pressed at 5.0, a clean release at 5.4 gives
        // completeTap(5.0, 5.4); one at 6.5 is too late, so the held-back press is forwarded ahead
        // of it.
        state = State::idle();
        if (isClean(input) && isWithinFunctionKeyTapWindow(pressedAt, input.timestamp()))
            return FunctionKeyTapDecision::completeTap(pressedAt, input.timestamp());
        return FunctionKeyTapDecision::forwardDownAndPass();
    }
    case State::Case::nativeUntilRelease:
        if (!input.isChord() && !input.down())
            state = State::idle();
        return FunctionKeyTapDecision::pass();
    }
    Q_UNREACHABLE();
}
