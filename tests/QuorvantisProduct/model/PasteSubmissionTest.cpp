// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisFoundation/Json.h>
#include <QuorvantisProduct/model/PasteSubmission.h>

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

using SubmissionOutcome = RecordingSubmissionOutcome;

// Tests the texts and the stored JSON form of a paste submission, which pairs a submit key with an
// outcome. One table holds the expected wording per outcome, and both the text test and the
// round-trip test walk it against the list of submit keys, so an outcome without a row here is
// checked by neither. The last test feeds in records that must not be read.
struct TextCase {
    SubmissionOutcome outcome;
    const char *title; // for a key other than keyPosted's
    const char *detail;
};

const TextCase kTexts[] = {
    { SubmissionOutcome::keyPosted, nullptr, "The submit key was dispatched. Message delivery is not verified." },
    { SubmissionOutcome::skippedUnverified, "Skipped \u2014 paste unverified",
        "The pasted text could not be verified, so no submit key was sent." },
    { SubmissionOutcome::skippedTargetChanged, "Skipped \u2014 field changed",
        "The destination or its text field changed, so no submit key was sent." },
    { SubmissionOutcome::cancelled, "Cancelled", "The recording action was cancelled before the submit key was sent." },
    { SubmissionOutcome::failed, "Submit key unavailable",
        "The submit key could not be dispatched. You can submit the text yourself." },
};

TEST(PasteSubmissionTexts, PostedKeyIsNamedAndEveryOtherOutcomeReadsTheSameForBothKeys)
{
    EXPECT_EQ(title(PasteSubmission { RecordingSubmitKey::enter, SubmissionOutcome::keyPosted }), u"Enter requested");
    EXPECT_EQ(title(PasteSubmission { RecordingSubmitKey::commandEnter, SubmissionOutcome::keyPosted }), u"Ctrl+Enter requested");
    for (const TextCase &text : kTexts) {
        for (const RecordingSubmitKey key : allRecordingSubmitKeys()) {
            const PasteSubmission submission { key, text.outcome };
            // A null title marks keyPosted, whose title depends on the key and is checked by the
            // two lines before the loop.
            if (text.title) {
                EXPECT_EQ(title(submission), QString::fromUtf8(text.title));
            }
            EXPECT_EQ(detail(submission), QString::fromUtf8(text.detail));
        }
    }
}

TEST(PasteSubmissionJson, EveryPairRoundTripsAsItsTwoRawValues)
{
    int pairs = 0;
    for (const RecordingSubmitKey key : allRecordingSubmitKeys()) {
        for (const TextCase &text : kTexts) {
            const PasteSubmission submission { key, text.outcome };
            const QJsonObject expected { { "key", toString(key) }, { "outcome", toString(text.outcome) } };
            EXPECT_EQ(submission.toJson(), expected);
            // Going through bytes and the parser checks the text as it is stored, not just the
            // object in memory.
            const QByteArray stored = QJsonDocument(submission.toJson()).toJson(QJsonDocument::Compact);
            EXPECT_EQ(PasteSubmission::fromJson(json::parseObject(stored)), submission);
            ++pairs;
        }
    }
    // Two keys times five rows give 10, so a new key or a new row has to be counted here too.
    EXPECT_EQ(pairs, 10);
    EXPECT_EQ(toString(RecordingSubmitKey::commandEnter), u"commandEnter") << "the stored name stays";
}

TEST(PasteSubmissionJson, IncompleteOrUnknownRecordsFail)
{
    // In turn: no outcome, an unknown key, an unknown outcome and a null outcome, which is refused
    // just as a missing one is.
    for (const char *text : { R"({"key":"enter"})", R"({"key":"altEnter","outcome":"keyPosted"})",
             R"({"key":"enter","outcome":"sent"})", R"({"key":"enter","outcome":null})" })
        EXPECT_THROW(PasteSubmission::fromJson(json::parseObject(text)), JsonError) << text;
}

}
