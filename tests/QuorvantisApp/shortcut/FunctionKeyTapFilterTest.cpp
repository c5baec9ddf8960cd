// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisApp/shortcut/FunctionKeyTapFilter.h>

#include <gtest/gtest.h>

#include <limits>

namespace FunctionKeyTapFilterTest {
using State = FunctionKeyTapFilter::State;
using Decision = FunctionKeyTapDecision;

FunctionKeyInput down(double t, bool otherModifiers = false)
{
    return FunctionKeyInput::function(true, otherModifiers, t);
}
FunctionKeyInput up(double t, bool otherModifiers = false)
{
    return FunctionKeyInput::function(false, otherModifiers, t);
}

// One transition: the filter is put in `from`, gets `input`, and must give `decision` and end in
// `to`.
struct Step {
    const char *name;
    State from;
    FunctionKeyInput input;
    State to;
    Decision decision;
};
}

using namespace FunctionKeyTapFilterTest;

TEST(FunctionKeyTapFilter, EveryStateAnswersEveryInputAsTheTableSays)
{
    // Comparisons with NaN are false, so a plain test for a time limit could let it through in
    // either direction; the rows using it pin down the result.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A pending state carries the time of the first press, which a repeat at 10.2 leaves at 10.
    // From there a clean release up to and including 11.0 completes the tap with both times, and
    // every other ending forwards the press that was held back before passing the current event.
    // If the key is still down at that point, the filter stays native until the release, so that
    // the rest of the gesture passes as well.
    const Step steps[] = {
        {"idle, clean press", State::idle(), down(10), State::pending(10), Decision::bufferDown()},
        {"idle, press with a modifier", State::idle(), down(10, true), State::nativeUntilRelease(), Decision::pass()},
        {"idle, press at no finite time", State::idle(), down(nan), State::nativeUntilRelease(), Decision::pass()},
        {"idle, release", State::idle(), up(10), State::idle(), Decision::pass()},
        {"idle, chord", State::idle(), FunctionKeyInput::chord(), State::idle(), Decision::pass()},
        {"pending, clean press", State::pending(10), down(10.2), State::pending(10), Decision::consume()},
        {"pending, press with a modifier", State::pending(10), down(10.2, true), State::nativeUntilRelease(),
            Decision::forwardDownAndPass()},
        {"pending, clean release in time", State::pending(10), up(10.4), State::idle(), Decision::completeTap(10, 10.4)},
        {"pending, release exactly 1 s later", State::pending(10), up(11.0), State::idle(), Decision::completeTap(10, 11.0)},
        {"pending, release 1.0001 s later", State::pending(10), up(11.0001), State::idle(), Decision::forwardDownAndPass()},
        {"pending, release before the press", State::pending(10), up(9.9), State::idle(), Decision::forwardDownAndPass()},
        {"pending, release with a modifier", State::pending(10), up(10.4, true), State::idle(), Decision::forwardDownAndPass()},
        {"pending, release at no finite time", State::pending(10), up(nan), State::idle(), Decision::forwardDownAndPass()},
        {"pending, chord", State::pending(10), FunctionKeyInput::chord(), State::nativeUntilRelease(),
            Decision::forwardDownAndPass()},
        {"native, release", State::nativeUntilRelease(), up(12), State::idle(), Decision::pass()},
        {"native, press", State::nativeUntilRelease(), down(12), State::nativeUntilRelease(), Decision::pass()},
        {"native, chord", State::nativeUntilRelease(), FunctionKeyInput::chord(), State::nativeUntilRelease(),
            Decision::pass()},
    };
    for (const Step &step : steps) {
        FunctionKeyTapFilter filter;
        // Setting the state directly tests each row alone, without the inputs that would normally
        // lead there.
        filter.state = step.from;
        // The decision is checked first because this call also moves the state compared below.
        EXPECT_EQ(filter.consume(step.input), step.decision) << step.name;
        EXPECT_EQ(filter.state, step.to) << step.name;
    }
}

TEST(FunctionKeyTapFilter, StartsPassingEverythingUntilTheKeyIsReleased)
{
    FunctionKeyTapFilter filter;
    // This release leaves the filter idle, the one state in which a clean press is buffered, as
    // the next line expects.
    EXPECT_EQ(filter.consume(up(5)), Decision::pass());
    EXPECT_EQ(filter.consume(down(6)), Decision::bufferDown());
    EXPECT_EQ(filter.consume(down(6.5)), Decision::consume()) << "a repeated press keeps the first time";
    // The tap runs from 6, not from the repeat at 6.5, and its 0.9 s are within the limit.
    EXPECT_EQ(filter.consume(up(6.9)), Decision::completeTap(6, 6.9));
}
