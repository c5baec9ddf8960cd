// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisProduct/model/LibraryMutationRequestError.h>
#include <QuorvantisProduct/model/LibraryMutationStatus.h>
#include <QuorvantisProduct/model/LibraryMutationTitle.h>

#include <gtest/gtest.h>

namespace {

using MutationKind = LibraryMutationStatus::Kind;
using MutationState = LibraryMutationStatus::State;
using WriteState = LibraryMutationStatus::WriteState;

// Pins the text forms, defaults and equality of a mutation's status, and the rule by which a
// proposed title is accepted. Text is converted in both directions, and text that is not an exact
// raw value must give no value. Titles are checked twice: a sweep over the 16-bit code units
// settles which characters are trimmed, and a table settles the length limit and the refusals. A
// refused title shows itself as a LibraryMutationRequestError, not as an empty result.
TEST(LibraryMutationStatus, RawValuesAreExactAndCaseSensitive)
{
    // The enumerator cannot be called delete, a C++ keyword, so its name and its raw text differ
    // and the name must not be accepted as input.
    EXPECT_EQ(toString(MutationKind::deleteRecording), QStringLiteral("delete"));
    EXPECT_EQ(libraryMutationKindFromString(QStringLiteral("delete")), MutationKind::deleteRecording);
    EXPECT_EQ(libraryMutationKindFromString(QStringLiteral("rename")), MutationKind::rename);
    EXPECT_EQ(libraryMutationKindFromString(QStringLiteral("deleteRecording")), std::nullopt);
    EXPECT_EQ(libraryMutationKindFromString(QStringLiteral("Rename")), std::nullopt);

    EXPECT_EQ(toString(WriteState::notStarted), QStringLiteral("not_started"));
    EXPECT_EQ(libraryMutationWriteStateFromString(QStringLiteral("not_started")), WriteState::notStarted);
    EXPECT_EQ(libraryMutationWriteStateFromString(QStringLiteral("notStarted")), std::nullopt);
    // Here unknown is a raw value in its own right, not a fallback: unrecognised text such as
    // notStarted gives nullopt instead.
    EXPECT_EQ(libraryMutationWriteStateFromString(QStringLiteral("unknown")), WriteState::unknown);
    EXPECT_EQ(libraryMutationWriteStateFromString(QStringLiteral("completed")), WriteState::completed);

    for (const MutationState state : { MutationState::idle, MutationState::running, MutationState::completed, MutationState::failed, MutationState::cancelled })
        EXPECT_EQ(libraryMutationStateFromString(toString(state)), state);
    // The round trip above would hold for any consistent spelling, so the form with two l's is
    // pinned here and the one with a single l refused.
    EXPECT_EQ(toString(MutationState::cancelled), QStringLiteral("cancelled"));
    EXPECT_EQ(libraryMutationStateFromString(QStringLiteral("canceled")), std::nullopt);
}

TEST(LibraryMutationStatus, EqualOnlyWhenEveryFieldIs)
{
    const LibraryMutationStatus failed { .operationId = QUuid::createUuid(),
        .kind = MutationKind::deleteRecording,
        .recordingId = QStringLiteral("rec-1"),
        .state = MutationState::failed,
        .writeState = WriteState::unknown,
        .errorCode = QString(LibraryMutationStatus::failedCode) };
    // The copy differs in errorCode alone, so the inequality below rests on that one field.
    LibraryMutationStatus timedOut = failed;
    timedOut.errorCode = QString(LibraryMutationStatus::timeoutCode);
    EXPECT_EQ(failed, LibraryMutationStatus(failed));
    EXPECT_NE(failed, timedOut);

    const LibraryMutationStatus idle {};
    EXPECT_EQ(idle.operationId, std::nullopt);
    EXPECT_EQ(idle.kind, std::nullopt);
    EXPECT_EQ(idle.state, MutationState::idle);
    EXPECT_EQ(idle.writeState, WriteState::notStarted);
    // A constant of the type and not a field, so it is false for every status, whatever its state,
    // and is checked at compile time.
    static_assert(!LibraryMutationStatus::audioPurgeVerified);
}

// The 25 code points a title loses at its ends.
constexpr char16_t kTitleWhiteSpace[] = {
    0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x00A0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
    0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000, 0xFEFF,
};

// Puts a unit at both ends of a title: a space turns \" Title \" into \"Title\", while the letter
// a must leave \"aTitlea\" as it is. This catches a trimmed set that is too wide as well as one
// that is too narrow.
TEST(LibraryMutationTitle, TrimsExactlyItsOwnWhiteSpace)
{
    static_assert(std::size(kTitleWhiteSpace) == 25);
    // The counter is wider than 16 bits on purpose of the bound: a char16_t would wrap from 0xFFFF
    // to 0 and the loop would never end.
    for (char32_t codePoint = 0; codePoint <= 0xFFFF; ++codePoint) {
        const QChar unit { char16_t(codePoint) };
        // A surrogate is half of a pair and no character by itself, so these units are left out.
        if (unit.isSurrogate())
            continue;
        const bool isWhiteSpace = std::find(std::begin(kTitleWhiteSpace), std::end(kTitleWhiteSpace),
                                      char16_t(codePoint))
            != std::end(kTitleWhiteSpace);
        const QString padded = QString(unit) + QStringLiteral("Title") + QString(unit);
        // The code point goes into the message because all iterations fail at this same line.
        EXPECT_EQ(LibraryMutationTitle::validated(padded), isWhiteSpace ? QStringLiteral("Title") : padded)
            << std::hex << "U+" << unsigned(codePoint);
    }
}

struct TitleCase {
    const char *name;
    QString proposed;
    std::optional<QString> stored; // absent: refused as invalid
};

void PrintTo(const TitleCase &testCase, std::ostream *out)
{
    *out << testCase.name;
}

const QString kOutsideBmp = QString::fromUcs4(U"\U0001F399"); // two UTF-16 units

// Length is counted in UTF-16 units after trimming. 2 + 200 + 1 units shrink to 200 and are
// stored; 198 plus a pair makes 200 and is stored; 199 plus a pair makes 201 and is refused,
// though it is just 200 code points. U+0085 is not in the trimmed set, so it stays at the ends and
// is enough for a title.
const TitleCase kTitleCases[] = {
    { "empty", QString(), std::nullopt },
    { "spacesTabsAndNoBreakSpaces", QStringLiteral(" \t\u00A0 \t\u00A0"), std::nullopt },
    { "oneCharacterBetweenIdeographicSpaces", QStringLiteral("\u3000\u3000x\u3000"), QStringLiteral("x") },
    { "twoHundredUnits", QString(200, u'a'), QString(200, u'a') },
    { "twoHundredUnitsOnceTrimmed", QStringLiteral(" \n") + QString(200, u'a') + QStringLiteral("\u2003"),
        QString(200, u'a') },
    { "twoHundredAndOneUnits", QString(201, u'a'), std::nullopt },
    { "twoHundredUnitsWithAPair", QString(198, u'a') + kOutsideBmp, QString(198, u'a') + kOutsideBmp },
    { "twoHundredAndOneUnitsWithAPair", QString(199, u'a') + kOutsideBmp, std::nullopt },
    { "onlyACharacterOutsideTheBmp", kOutsideBmp, kOutsideBmp },
    { "leadingNextLine", QStringLiteral("\u0085Notes"), QStringLiteral("\u0085Notes") },
    { "onlyNextLine", QStringLiteral(" \u0085 "), QStringLiteral("\u0085") },
    { "interiorLineFeed", QStringLiteral("\nFirst line\nsecond line\n"), QStringLiteral("First line\nsecond line") },
    { "interiorSpacesKept", QStringLiteral("\uFEFFa \u00A0 b\u2029"), QStringLiteral("a \u00A0 b") },
};

class TitleRule : public testing::TestWithParam<TitleCase> { };

TEST_P(TitleRule, StoresTheTrimmedTitleOrRefusesIt)
{
    const TitleCase &c = GetParam();
    if (c.stored) {
        EXPECT_EQ(LibraryMutationTitle::validated(c.proposed), *c.stored);
        return;
    }
    // Caught by hand because the kind of the error matters as well as its type. An exception of
    // another type leaves the test body and googletest reports it as a failure.
    try {
        LibraryMutationTitle::validated(c.proposed);
        // Reached only when validated returns normally, which is a failure for a case without a
        // stored title.
        ADD_FAILURE() << "accepted";
    } catch (const LibraryMutationRequestError &error) {
        EXPECT_EQ(error.kind(), LibraryMutationRequestError::Kind::invalidTitle);
    }
}

INSTANTIATE_TEST_SUITE_P(LibraryMutationTitle, TitleRule, testing::ValuesIn(kTitleCases),
    [](const auto &info) { return std::string(info.param.name); });

}
