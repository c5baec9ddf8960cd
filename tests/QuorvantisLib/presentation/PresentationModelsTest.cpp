// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisLib/presentation/ChromeSurface.h>
#include <QuorvantisLib/presentation/MenuBarPresentation.h>
#include <QuorvantisLib/presentation/RecordingStartControlPresentation.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace PresentationModelsTest {

// The states are tried in a fixed order: recording or warming up, then busy when no recording can
// start, then a blocked reason that is not empty, then idle. A row that meets several conditions
// shows which one wins.
TEST(MenuBarPresentation, TheFirstMatchingStateDecidesEveryField)
{
    struct Case {
        const char *name;
        bool isRecording;
        bool isWarmingUpCapture;
        bool canStartRecording;
        QString statusMessage;
        std::optional<QString> blockedReason;
        MenuBarPresentation expected;
    };
    // Busy takes its text from the status with punctuation removed at both ends, and uses lower
    // case in the label: "Pasting..." gives "Pasting" and "Quorvantis, pasting". Idle leaves the
    // status alone, so "Ready..." keeps its dots. A busy status of dots alone leaves an empty text
    // and a label that ends in a comma and a space.
    const Case cases[] = {
        { "recording wins over a blocked reason", true, false, false, u"Ready"_s, u"No microphone"_s,
          { u"waveform"_s, u"Quorvantis, recording"_s, u"Recording"_s, true, false } },
        { "warming up is recording", false, true, true, u"Ready"_s, u"No microphone"_s,
          { u"waveform"_s, u"Quorvantis, recording"_s, u"Recording"_s, true, false } },
        { "busy", false, false, false, u"Pasting..."_s, std::nullopt,
          { u"ellipsis.circle"_s, u"Quorvantis, pasting"_s, u"Pasting"_s, false, false } },
        { "busy with punctuation at both ends", false, false, false, u"\u201cTranscribing\u2026\u201d"_s, u"x"_s,
          { u"ellipsis.circle"_s, u"Quorvantis, transcribing"_s, u"Transcribing"_s, false, false } },
        { "a status of punctuation alone", false, false, false, u"..."_s, std::nullopt,
          { u"ellipsis.circle"_s, u"Quorvantis, "_s, u""_s, false, false } },
        { "an empty blocked reason is none", false, false, true, u"Ready to record"_s, u""_s,
          { MenuBarPresentation::idleIconName, u"Quorvantis"_s, u"Ready to record"_s, true, false } },
        { "blocked", false, false, true, u"Ready to record"_s, u"Microphone access is off."_s,
          { MenuBarPresentation::blockedIconName, u"Quorvantis, blocked: Microphone access is off."_s,
            u"Microphone access is off."_s, true, true } },
        { "idle", false, false, true, u"Ready..."_s, std::nullopt,
          { u"mic.fill"_s, u"Quorvantis"_s, u"Ready..."_s, true, false } },
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        const MenuBarPresentation presentation = MenuBarPresentation::make(
            row.isRecording, row.isWarmingUpCapture, row.canStartRecording, row.statusMessage, row.blockedReason);
        // The three texts are compared singly so that a failure names the field; the whole
        // comparison after them also covers the two flags.
        EXPECT_EQ(presentation.iconName, row.expected.iconName);
        EXPECT_EQ(presentation.accessibilityLabel, row.expected.accessibilityLabel);
        EXPECT_EQ(presentation.statusText, row.expected.statusText);
        EXPECT_EQ(presentation, row.expected);
    }
    // The blocked row uses the constant itself and would pass with any value, so the literal is
    // pinned here.
    EXPECT_EQ(MenuBarPresentation::blockedIconName, u"exclamationmark.triangle.fill"_s);
}

TEST(RecordingStartControlPresentation, EachKindHasItsWordsAndFollowsWhetherARecordingCanStart)
{
    using Kind = RecordingStartControlPresentation::Kind;
    const struct {
        Kind kind;
        QString title;
        QString label;
    } kinds[] = {
        { Kind::record, u"Record"_s, u"Start recording"_s },
        { Kind::recordAgain, u"Record Again"_s, u"Start a new recording"_s },
        { Kind::tryAgain, u"Try Again"_s, u"Try recording again"_s },
    };
    // Checks the order as well as the content, since QList equality is positional.
    EXPECT_EQ(RecordingStartControlPresentation::allKinds(), (QList<Kind> { Kind::record, Kind::recordAgain, Kind::tryAgain }));
    for (const auto &row : kinds) {
        for (const bool canStart : { true, false }) {
            // Names both loop values, because the same row runs twice and would otherwise fail
            // without telling which state was meant.
            SCOPED_TRACE(row.title.toStdString() + (canStart ? " enabled" : " disabled"));
            // Title and label are the same in both states; `canStart` changes nothing but the last
            // field.
            EXPECT_EQ(RecordingStartControlPresentation::make(row.kind, canStart),
                      (RecordingStartControlPresentation { row.title, row.label, canStart }));
        }
    }
    // Reduced transparency replaces the translucent surface with the opaque one; both values of
    // the setting are checked.
    EXPECT_EQ(ChromeSurface::forReducedTransparency(true), ChromeSurface::opaque);
    EXPECT_EQ(ChromeSurface::forReducedTransparency(false), ChromeSurface::liquidGlass);
}

} // namespace PresentationModelsTest
