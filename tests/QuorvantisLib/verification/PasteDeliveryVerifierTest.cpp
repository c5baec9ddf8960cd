// SPDX-License-Identifier: GPL-3.0-or-later
#include <tests/QuorvantisLib/DeliveryPrinters.h>

#include <QuorvantisLib/verification/PasteDeliveryVerifier.h>

#include <gtest/gtest.h>

#include <ostream>

namespace {
using Evidence = PasteDeliveryEvidence;
using Reason = PasteDeliveryUnverifiedReason;
using Failure = FocusedTextReadFailure;

// A successful read. Without a second argument the selection is nullopt, so the field gave none;
// QString() stands for a selection known to be empty, and the rows use both.
FocusedTextRead field(const QString &value, std::optional<QString> selection = std::nullopt)
{
    return FocusedTextSnapshot { value, std::move(selection) };
}

// One row for classify(), which works from the pasted text and the two reads alone, so a row needs
// no probe, clock or fake.
struct ClassifyCase {
    const char *name;
    QString pasted;
    // Either read may be a failure. The first rows fix the precedence: an empty pasted text is
    // reported before any failed read, and a failed baseline before a failed read-back.
    FocusedTextRead baseline;
    FocusedTextRead readBack;
    Evidence expected;
};

// Test names and failures show the row's name, not its bytes.
void PrintTo(const ClassifyCase &row, std::ostream *out)
{
    *out << row.name;
}

// The same word in two Unicode forms: é as one code point here, and as e plus U+0301 below. They
// differ in code units, yet must match in both directions and count as an unchanged value.
const QString kEAcuteComposed = QStringLiteral("caf\u00e9");
const QString kEAcuteDecomposed = QStringLiteral("cafe\u0301");

// The value confirms a paste when the pasted text occurs more often than before: "a" in "a" then
// "aa" goes from 1 to 2. Occurrences do not overlap, so "aa" in "aa" then "aaa" stays at 1 and
// gives changedWithoutMatch. If the value is unchanged, the selection decides: it confirms when it
// has become the pasted text, but not when it already was.
const ClassifyCase kCases[] = {
    { "emptyTextEvenWhenBothReadsFailed", QString(), Failure::valueUnreadable, Failure::elementChanged,
        Evidence::unverified(Reason::emptyPayload()) },
    { "baselineFailureWinsOverReadBackFailure", QStringLiteral("hi"), Failure::valueTooLarge, Failure::elementChanged,
        Evidence::unverified(Reason::baselineUnreadable(Failure::valueTooLarge)) },
    { "focusMovedToAnotherField", QStringLiteral("hi"), field(QString()), Failure::elementChanged,
        Evidence::unverified(Reason::readBackUnreadable(Failure::elementChanged)) },
    { "textAppearsInEmptyField", QStringLiteral("hello"), field(QString()), field(QStringLiteral("hello")),
        Evidence::confirmedByFocusedValue() },
    { "secondOccurrenceOfALetterAlreadyThere", QStringLiteral("a"), field(QStringLiteral("a")),
        field(QStringLiteral("aa")), Evidence::confirmedByFocusedValue() },
    { "selectedLetterReplacedByItself", QStringLiteral("a"), field(QStringLiteral("a"), QStringLiteral("a")),
        field(QStringLiteral("a")), Evidence::notObservedFocusedValueUnchanged() },
    { "occurrencesDoNotOverlap", QStringLiteral("aa"), field(QStringLiteral("aa")), field(QStringLiteral("aaa")),
        Evidence::unverified(Reason::changedWithoutMatch()) },
    { "pastedCrLfMatchesStoredLf", QStringLiteral("one\r\ntwo"), field(QStringLiteral("x")),
        field(QStringLiteral("xone\ntwo")), Evidence::confirmedByFocusedValue() },
    { "pastedLfMatchesStoredCrLf", QStringLiteral("one\ntwo"), field(QString()), field(QStringLiteral("one\r\ntwo")),
        Evidence::confirmedByFocusedValue() },
    { "loneCrCountsAsLf", QStringLiteral("one\rtwo"), field(QString()), field(QStringLiteral("one\ntwo")),
        Evidence::confirmedByFocusedValue() },
    { "composedPasteMatchesDecomposedField", kEAcuteComposed, field(QString()), field(kEAcuteDecomposed),
        Evidence::confirmedByFocusedValue() },
    { "decomposedPasteMatchesComposedField", kEAcuteDecomposed, field(QString()), field(kEAcuteComposed),
        Evidence::confirmedByFocusedValue() },
    { "equivalentFormsCountAsUnchanged", QStringLiteral("x"), field(kEAcuteComposed), field(kEAcuteDecomposed),
        Evidence::notObservedFocusedValueUnchanged() },
    { "searchIsCaseSensitive", QStringLiteral("Hello"), field(QString()), field(QStringLiteral("hello")),
        Evidence::unverified(Reason::changedWithoutMatch()) },
    { "selectionBecameThePastedText", QStringLiteral("word"), field(QStringLiteral("a word"), QString()),
        field(QStringLiteral("a word"), QStringLiteral("word")), Evidence::confirmedBySelectedText() },
    { "selectionWasAlreadyThePastedText", QStringLiteral("word"),
        field(QStringLiteral("a word"), QStringLiteral("word")),
        field(QStringLiteral("a word"), QStringLiteral("word")), Evidence::notObservedFocusedValueUnchanged() },
    { "selectionComparedWithLineEndsNormalised", QStringLiteral("a\r\nb"), field(QStringLiteral("a\nb")),
        field(QStringLiteral("a\nb"), QStringLiteral("a\nb")), Evidence::confirmedBySelectedText() },
    { "emptySelectionAndUnchangedValue", QStringLiteral("hi"), field(QStringLiteral("text"), QString()),
        field(QStringLiteral("text"), QString()), Evidence::notObservedFocusedValueUnchanged() },
    { "valueChangedWithoutThePastedText", QStringLiteral("hi"), field(QStringLiteral("text")),
        field(QStringLiteral("texts")), Evidence::unverified(Reason::changedWithoutMatch()) },
};

// Needs no fixture state, so unlike the probe's value tests it can derive from TestWithParam
// directly.
class Classify : public testing::TestWithParam<ClassifyCase> { };

TEST_P(Classify, YieldsTheEvidenceOfTheReads)
{
    const ClassifyCase &row = GetParam();
    // Evidence is compared as a whole, so for an unverified result the reason, and any read
    // failure inside it, must match too.
    EXPECT_EQ(PasteDeliveryVerifier::classify(row.pasted, row.baseline, row.readBack), row.expected);
}

// The row's name becomes part of the test name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(PasteDeliveryVerifier, Classify, testing::ValuesIn(kCases),
    [](const auto &info) { return std::string(info.param.name); });
}
