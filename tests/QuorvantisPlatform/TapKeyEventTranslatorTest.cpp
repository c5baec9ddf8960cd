// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisPlatform/linux/TapKeyEventTranslator.h>

#include <gtest/gtest.h>

#include <X11/extensions/XI2.h>

namespace TapKeyEventTranslatorTest {
// Drives a translator with raw XInput2 events and checks the function-key inputs it returns. The
// translator is built from the tap key's code, the codes of the modifier keys and the keys already
// down; later events change which modifiers it takes as held, so the order of calls within a test
// matters. A tap key event gives a function input with down or up, whether another modifier is
// held, and the time in seconds. Other keys, and the tested buttons up to 7, give a chord.
constexpr int kTapKey = 105;     // Control_R on a PC keyboard
constexpr int kShiftKey = 50;
constexpr int kControlKey = 37;
constexpr int kLetterKey = 38;

XInput2RawEvent key(bool down, int code, quint32 milliseconds)
{
    return {down ? XI_RawKeyPress : XI_RawKeyRelease, code, milliseconds};
}
}

using namespace TapKeyEventTranslatorTest;

TEST(TapKeyEventTranslator, TheTapKeyIsAFunctionInputAndEverythingElseAChord)
{
    // The tap key is listed among the modifiers here, so a translator that counted it as one would
    // report another modifier held.
    TapKeyEventTranslator translator(kTapKey, {kShiftKey, kControlKey, kTapKey}, {});
    EXPECT_EQ(translator.translate(key(true, kTapKey, 10000)), FunctionKeyInput::function(true, false, 10.0));
    EXPECT_EQ(translator.translate(key(false, kTapKey, 10400)), FunctionKeyInput::function(false, false, 10.4))
        << "the tap key is no other modifier of its own";
    EXPECT_EQ(translator.translate(key(true, kLetterKey, 10500)), FunctionKeyInput::chord());
    for (const int button : {1, 3, 4, 5, 7}) {
        EXPECT_EQ(translator.translate({XI_RawButtonPress, button, 10600}), FunctionKeyInput::chord()) << button;
        EXPECT_EQ(translator.translate({XI_RawButtonRelease, button, 10600}), FunctionKeyInput::chord()) << button;
    }
    EXPECT_FALSE(translator.translate({XI_RawButtonPress, 8, 10700})) << "buttons above 7 are not ours";
    EXPECT_FALSE(translator.translate({XI_RawMotion, 0, 10700}));
}

TEST(TapKeyEventTranslator, OtherModifiersAreTrackedFromTheEventsAndTheKeysDownAtTheStart)
{
    // The letter key is down at the start but is not in the modifier list, so only Shift may count
    // as held.
    TapKeyEventTranslator translator(kTapKey, {kShiftKey, kControlKey}, {kShiftKey, kLetterKey});
    EXPECT_EQ(translator.translate(key(true, kTapKey, 1000)), FunctionKeyInput::function(true, true, 1.0))
        << "Shift was down when observing began";
    EXPECT_EQ(translator.translate(key(false, kShiftKey, 1100)), FunctionKeyInput::chord());
    EXPECT_EQ(translator.translate(key(false, kTapKey, 1200)), FunctionKeyInput::function(false, false, 1.2))
        << "a held letter is no modifier";
    // The returned chord is ignored; the call is needed because it marks Control as held for the
    // tap at 1400.
    translator.translate(key(true, kControlKey, 1300));
    EXPECT_EQ(translator.translate(key(true, kTapKey, 1400)), FunctionKeyInput::function(true, true, 1.4));
    translator.translate(key(false, kControlKey, 1500));
    // A second press with no release between still gives a function input, now without the
    // modifier released at 1500.
    EXPECT_EQ(translator.translate(key(true, kTapKey, 1600)), FunctionKeyInput::function(true, false, 1.6));
}

TEST(TapKeyEventTranslator, TimeStampsStayIncreasingAcrossTheServerClockWrap)
{
    TapKeyEventTranslator translator(kTapKey, {}, {});
    EXPECT_EQ(translator.translate(key(true, kTapKey, 0xFFFFFF00u)),
        FunctionKeyInput::function(true, false, 4294967.04));
    translator.translate({XI_RawButtonPress, 1, 0xFFFFFFF0u});
    // 0x40 is 64 ms after the wrap: 4294967.296 + 0.064 = 4294967.36 s.
    EXPECT_EQ(translator.translate(key(false, kTapKey, 0x40u)), FunctionKeyInput::function(false, false, 4294967.36));
}
