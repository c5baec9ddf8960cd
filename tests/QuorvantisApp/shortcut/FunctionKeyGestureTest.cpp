// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisApp/shortcut/FunctionKeyGesture.h>

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace FunctionKeyGestureTest {
FunctionKeyInput pressAt(double t, bool otherModifiers = false)
{
    return FunctionKeyInput::function(true, otherModifiers, t);
}
FunctionKeyInput releaseAt(double t, bool otherModifiers = false)
{
    return FunctionKeyInput::function(false, otherModifiers, t);
}
}

using namespace FunctionKeyGestureTest;

TEST(FunctionKeyGesture, OnlyAQuickTapOfTheKeyAloneIsATap)
{
    const double infinity = std::numeric_limits<double>::infinity();
    const struct {
        const char *name;
        // Fed in order to one gesture. The repeated press shows why the first time has to be kept:
        // 10.0 to 11.2 is 1.2 s and too long, while counting from 10.9 would give 0.3 s and a tap.
        std::vector<FunctionKeyInput> inputs;
        // The answer to the last input only; the answers before it are overwritten in the loop.
        bool tapped;
    } cases[] = {
        {"10.0 to 10.4", {pressAt(10.0), releaseAt(10.4)}, true},
        {"released exactly 1.0 s later", {pressAt(10.0), releaseAt(11.0)}, true},
        {"held 1.5 s", {pressAt(10.0), releaseAt(11.5)}, false},
        {"pressed with another modifier", {pressAt(10.0, true), releaseAt(10.2)}, false},
        {"released with another modifier", {pressAt(10.0), releaseAt(10.2, true)}, false},
        {"a modifier joins the pending press", {pressAt(10.0), pressAt(10.1, true), releaseAt(10.2)}, false},
        {"chord between press and release", {pressAt(10.0), FunctionKeyInput::chord(), releaseAt(10.2)}, false},
        {"a release with no press", {releaseAt(10.2)}, false},
        {"released before its press", {pressAt(10.0), releaseAt(9.5)}, false},
        {"a non-finite time resets", {pressAt(10.0), releaseAt(infinity)}, false},
        {"after a reset the next tap counts", {pressAt(10.0), pressAt(infinity), pressAt(20.0), releaseAt(20.3)}, true},
        {"a repeated press keeps the first time", {pressAt(10.0), pressAt(10.9), releaseAt(11.2)}, false},
    };
    for (const auto &testCase : cases) {
        // A new gesture for each row, so no pending press carries over into the next one.
        FunctionKeyGesture gesture;
        bool tapped = false;
        for (const FunctionKeyInput &input : testCase.inputs)
            tapped = gesture.consume(input);
        EXPECT_EQ(tapped, testCase.tapped) << testCase.name;
        // Whether or not it completed a tap, a release must clear the stored press time, or a
        // later release could be measured against an old press. The condition skips rows that end
        // in a press or a chord, where a press may rightly be pending.
        if (!testCase.inputs.back().isChord() && !testCase.inputs.back().down()) {
            EXPECT_FALSE(gesture.pressedAt()) << testCase.name << ": a release resets";
        }
    }
}
