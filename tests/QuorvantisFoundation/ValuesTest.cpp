// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisFoundation/FilePaths.h>
#include <QuorvantisFoundation/Iso8601.h>
#include <QuorvantisFoundation/Json.h>
#include <QuorvantisFoundation/Sha256.h>
#include <QuorvantisFoundation/Uuid.h>

#include <tests/support/TemporaryHome.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Checks the small value types: UUIDs, ISO 8601 dates, canonical paths, the home folder, SHA-256
// and JSON readers. Parsers are run over tables of named inputs, where a row holds the text and
// what is expected of it, and the name becomes part of the test's name. Accepted values are
// checked by formatting them again or by comparing with an independent answer, such as the
// kernel's own path resolution. Refusal shows as an empty result from the UUID and date parsers
// and as an exception from the path and JSON functions.
struct TextCase {
    const char *name;
    const char *text;
    bool accepted;
};

class ParseUuid : public testing::TestWithParam<TextCase> {};

TEST_P(ParseUuid, AcceptsOnlyTheCanonicalForm)
{
    EXPECT_EQ(parseUuid(QString::fromUtf8(GetParam().text)).has_value(), GetParam().accepted);
}

// Either letter case passes, and so does the nil UUID, as only the form is judged. The line feed
// case matters because a regular expression ending in $ would let one through.
const TextCase kUuidCases[] = {
    {"upper", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", true},
    {"lower", "e621e1f8-c36c-495a-93fc-0c247a3e6e5f", true},
    {"nil", "00000000-0000-0000-0000-000000000000", true},
    {"braces", "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}", false},
    {"noHyphens", "E621E1F8C36C495A93FC0C247A3E6E5F", false},
    {"movedHyphen", "E621E1F-8C36C-495A-93FC-0C247A3E6E5F", false},
    {"notHex", "G621E1F8-C36C-495A-93FC-0C247A3E6E5F", false},
    {"trailingLineFeed", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F\n", false},
    {"empty", "", false},
};
INSTANTIATE_TEST_SUITE_P(Foundation, ParseUuid, testing::ValuesIn(kUuidCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Uuid, NewTextIsCanonicalInTheAskedCase)
{
    // Text equal to its own upper-case form has no lower-case letters; upper case is the default.
    const QString upper = newUuidText();
    EXPECT_EQ(upper, upper.toUpper());
    EXPECT_TRUE(parseUuid(upper));
    const QString lower = newUuidText(UuidCase::Lower);
    EXPECT_EQ(lower, lower.toLower());
    // Two calls in a row must not give the same UUID.
    EXPECT_NE(newUuidText(), newUuidText());
}

// One date text, whether it must carry a fraction, and the instant it stands for.
struct DateCase {
    const char *name;
    const char *text;
    FractionalSeconds fraction;
    const char *utc;   // expected instant with milliseconds, or nullptr when refused
};

class ParseIso8601 : public testing::TestWithParam<DateCase> {};

TEST_P(ParseIso8601, AcceptsOnlyTheStrictForm)
{
    const auto parsed = parseIso8601(QString::fromUtf8(GetParam().text), GetParam().fraction);
    // A null expectation means the text has to be refused, and nothing is left to compare.
    if (!GetParam().utc) {
        EXPECT_FALSE(parsed.has_value());
        return;
    }
    ASSERT_TRUE(parsed.has_value());
    // Comparing the UTC text checks the instant and not the offset it was written with.
    EXPECT_EQ(formatIso8601(*parsed, FractionalSeconds::With), QString::fromUtf8(GetParam().utc));
}

// Offsets are taken out: 10:15:30+02:00 and 03:15:30-05:00 are both 08:15:30Z. The fraction
// setting is strict both ways: With demands a fraction and Without refuses one. Digits beyond the
// milliseconds are cut, so .123456 comes back as .123, while .5 means 500 ms. Impossible dates
// such as 30 February and the hour 24 are refused and not rolled over.
const DateCase kDateCases[] = {
    {"utc", "2025-01-31T08:15:30Z", FractionalSeconds::Without, "2025-01-31T08:15:30.000Z"},
    {"offset", "2025-01-31T10:15:30+02:00", FractionalSeconds::Without, "2025-01-31T08:15:30.000Z"},
    {"negativeOffset", "2025-01-31T03:15:30-05:00", FractionalSeconds::Without, "2025-01-31T08:15:30.000Z"},
    {"milliseconds", "2025-01-31T08:15:30.123Z", FractionalSeconds::With, "2025-01-31T08:15:30.123Z"},
    {"microseconds", "2025-01-31T08:15:30.123456Z", FractionalSeconds::With, "2025-01-31T08:15:30.123Z"},
    {"tenths", "2025-01-31T08:15:30.5Z", FractionalSeconds::With, "2025-01-31T08:15:30.500Z"},
    {"fractionNotAllowed", "2025-01-31T08:15:30.123Z", FractionalSeconds::Without, nullptr},
    {"fractionRequired", "2025-01-31T08:15:30Z", FractionalSeconds::With, nullptr},
    {"noZone", "2025-01-31T08:15:30", FractionalSeconds::Without, nullptr},
    {"spaceForT", "2025-01-31 08:15:30Z", FractionalSeconds::Without, nullptr},
    {"badDay", "2025-02-30T08:15:30Z", FractionalSeconds::Without, nullptr},
    {"badHour", "2025-01-31T24:00:00Z", FractionalSeconds::Without, nullptr},
    {"trailingText", "2025-01-31T08:15:30Zx", FractionalSeconds::Without, nullptr},
    {"trailingLineFeed", "2025-01-31T08:15:30Z\n", FractionalSeconds::Without, nullptr},
    {"leadingLineFeed", "\n2025-01-31T08:15:30Z", FractionalSeconds::Without, nullptr},
};
INSTANTIATE_TEST_SUITE_P(Foundation, ParseIso8601, testing::ValuesIn(kDateCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Iso8601, FormatsInUtcWithAndWithoutMilliseconds)
{
    // An offset of 7200 s is two hours, so 10:15:30.123 local is 08:15:30.123 in UTC.
    const QDateTime moment(QDate(2025, 1, 31), QTime(10, 15, 30, 123), Qt::OffsetFromUTC, 7200);
    EXPECT_EQ(formatIso8601(moment, FractionalSeconds::Without), QStringLiteral("2025-01-31T08:15:30Z"));
    EXPECT_EQ(formatIso8601(moment, FractionalSeconds::With), QStringLiteral("2025-01-31T08:15:30.123Z"));
}

TEST(CanonicalPath, ResolvesDotsAndLinksIncludingDanglingOnes)
{
    TemporaryHome home;
    // The temporary folder may itself lie behind a link, so the root is resolved first; otherwise
    // the expected paths below could differ in their beginning.
    const QString root = canonicalPath(home.path());
    QDir(root).mkpath(QStringLiteral("real/inner"));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/real"), root + QStringLiteral("/alias")));
    // A relative target counts from the folder that holds the link, so this one leads to
    // missing/target below the root.
    ASSERT_TRUE(QFile::link(QStringLiteral("missing/target"), root + QStringLiteral("/dangling")));

    EXPECT_EQ(canonicalPath(root + QStringLiteral("/alias/inner")), root + QStringLiteral("/real/inner"));
    EXPECT_EQ(canonicalPath(root + QStringLiteral("/real/./inner/../inner")), root + QStringLiteral("/real/inner"));
    // Only "alias" exists: it is resolved, and the missing remainder is appended as it stands.
    EXPECT_EQ(canonicalPath(root + QStringLiteral("/alias/not/yet")), root + QStringLiteral("/real/not/yet"));
    EXPECT_EQ(canonicalPath(root + QStringLiteral("/dangling/x")), root + QStringLiteral("/missing/target/x"));
    // Resolving a path must not create the parts that are missing.
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/real/not")));
}

// Paths that exist resolve as the kernel resolves them. The tree: real/a/b/c, x/link -> ../real/a/b/c
// (".." after it steps out of c), x/absolute -> <root>/real/a, loop1 <-> loop2.
struct ResolvedPathCase {
    const char *name;
    const char *path;   // below the root
};

class CanonicalPathAgainstRealpath : public testing::TestWithParam<ResolvedPathCase> {};

TEST_P(CanonicalPathAgainstRealpath, MatchesTheKernel)
{
    TemporaryHome home;
    // The links are built below a resolved root, so the absolute one adds no further link of its
    // own.
    const QString root = canonicalPath(home.path());
    QDir(root).mkpath(QStringLiteral("real/a/b/c"));
    QDir(root).mkpath(QStringLiteral("x"));
    ASSERT_TRUE(QFile::link(QStringLiteral("../real/a/b/c"), root + QStringLiteral("/x/link")));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/real/a"), root + QStringLiteral("/x/absolute")));
    // A link whose target passes through another link: x/link leads to real/a/b/c, and two steps
    // up end at real/a, so chain/b/c is real/a/b/c.
    ASSERT_TRUE(QFile::link(QStringLiteral("x/link/../.."), root + QStringLiteral("/chain")));

    const QString path = root + u'/' + QString::fromLatin1(GetParam().path);
    char resolved[PATH_MAX];
    // realpath fails for a path that does not exist, so each row has to name something in the tree
    // above.
    ASSERT_NE(::realpath(QFile::encodeName(path).constData(), resolved), nullptr) << path.toStdString();
    EXPECT_EQ(canonicalPath(path), QFile::decodeName(resolved));
}

// Removing ".." from the text before following links would give wrong answers here: x/link/.. is
// real/a/b and not x, and x/absolute/b/../.. is real. Going up from the top folder stays there,
// which the last row tries with ten steps.
const ResolvedPathCase kResolvedPathCases[] = {
    {"plain", "real/a/b"},
    {"linkThenDotDot", "x/link/.."},
    {"linkThenTwoDotDots", "x/link/../.."},
    {"absoluteLinkThenDotDot", "x/absolute/b/../.."},
    {"linkInsideLink", "chain/b/c"},
    {"dotsAroundLinks", "./x/./link/../c/."},
    {"dotDotPastTheTop", "../../../../../../../../../.."},
};
INSTANTIATE_TEST_SUITE_P(Foundation, CanonicalPathAgainstRealpath, testing::ValuesIn(kResolvedPathCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(CanonicalPath, LinkLoopFailsPastTheHopLimit)
{
    TemporaryHome home;
    const QString root = canonicalPath(home.path());
    ASSERT_TRUE(QFile::link(QStringLiteral("loop2"), root + QStringLiteral("/loop1")));
    ASSERT_TRUE(QFile::link(QStringLiteral("loop1"), root + QStringLiteral("/loop2")));
    try {
        // Neither link ever reaches a real file, so without a limit on the hops this call would
        // not end.
        const QString resolved = canonicalPath(root + QStringLiteral("/loop1/file"));
        FAIL() << "a link loop resolved to " << resolved.toStdString();
    } catch (const FileError &error) {
        // The wording comes from the system, so the expected text is asked of strerror instead of
        // being written out.
        EXPECT_TRUE(error.description().contains(QString::fromLocal8Bit(std::strerror(ELOOP))))
            << error.description().toStdString();
    }
}

TEST(UserHome, ComesFromThePasswordDatabaseNotTheEnvironment)
{
    const QByteArray saved = qgetenv("HOME");
    // A recognisable wrong value: if it comes back, the function read the environment.
    qputenv("HOME", "/nonexistent-home");
    const QString home = userHomeDirectory();
    // Put back before the checks, so that later tests in the process see the real value even if
    // one fails.
    qputenv("HOME", saved);
    EXPECT_NE(home, QStringLiteral("/nonexistent-home"));
    EXPECT_TRUE(home.startsWith(u'/'));
}

TEST(Sha256, KnownDigest)
{
    // The published test vector for the three bytes "abc".
    EXPECT_EQ(sha256Hex(QByteArrayView("abc")),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

TEST(Sha256, PiecesGiveTheDigestOfTheWhole)
{
    Sha256 hash;
    hash.addData(QByteArrayView("a"));
    // An empty piece in the middle must leave the digest unchanged.
    hash.addData(QByteArrayView());
    hash.addData(QByteArrayView("bc"));
    EXPECT_EQ(QString::fromLatin1(hash.result().toHex()), sha256Hex(QByteArrayView("abc")));
    // The result is asked for a second time, so reading it must not reset or use up the hash; a
    // digest is 32 bytes.
    EXPECT_EQ(hash.result().size(), 32);
}

TEST(Json, ReadersAreStrictAboutTypes)
{
    // One object with a member for every case below, including a fraction, a number too big for an
    // integer and a null.
    const QJsonObject object = json::parseObject(
        R"({"text":"a","flag":true,"count":3,"fraction":1.5,"big":1e300,"none":null,
            "id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","date":"2025-01-31T08:15:30.123Z","list":[1]})");
    EXPECT_EQ(json::requireString(object, QStringLiteral("text")), QStringLiteral("a"));
    EXPECT_TRUE(json::requireBool(object, QStringLiteral("flag")));
    EXPECT_EQ(json::requireInteger(object, QStringLiteral("count")), 3);
    EXPECT_EQ(json::requireDouble(object, QStringLiteral("fraction")), 1.5);
    // For an optional reader a null member and an absent one are the same: no value.
    EXPECT_EQ(json::optionalString(object, QStringLiteral("none")), std::nullopt);
    EXPECT_EQ(json::optionalBool(object, QStringLiteral("absent")), std::nullopt);
    EXPECT_FALSE(json::requireUuid(object, QStringLiteral("id")).isNull());
    EXPECT_EQ(json::requireDate(object, QStringLiteral("date")).time().msec(), 123);
    EXPECT_EQ(json::requireArray(object, QStringLiteral("list")).size(), 1);

    // From here on each call must throw: values are not converted between types, so true is not
    // read as text.
    EXPECT_THROW(json::requireString(object, QStringLiteral("flag")), JsonError);
    EXPECT_THROW(json::requireBool(object, QStringLiteral("text")), JsonError);
    // 1.5 is not rounded, and the 1e300 of the next check is not clamped to the largest integer.
    EXPECT_THROW(json::requireInteger(object, QStringLiteral("fraction")), JsonError);
    EXPECT_THROW(json::requireInteger(object, QStringLiteral("big")), JsonError);
    EXPECT_THROW(json::requireString(object, QStringLiteral("none")), JsonError);
    // Optional covers absence only; a member that is there with the wrong type is still an error.
    EXPECT_THROW(json::optionalString(object, QStringLiteral("count")), JsonError);
    EXPECT_THROW(json::requireUuid(object, QStringLiteral("text")), JsonError);
    EXPECT_THROW(json::requireObject(object, QStringLiteral("list")), JsonError);
    // Valid JSON, but the top level has to be an object; the next text is not valid JSON at all.
    EXPECT_THROW(json::parseObject("[1]"), JsonError);
    EXPECT_THROW(json::parseObject("{"), JsonError);
}

}

TEST(Json, ReferenceDatesReadBackToTheStoredNumber)
{
    // Zero, a long fraction, a time before the reference date and a very small number. They are
    // compared exactly, so the written text has to carry enough digits to restore the same double.
    for (const double seconds : {0.0, 786297600.123456789, -31536000.5, 1e-7}) {
        QJsonObject written;
        written.insert(QStringLiteral("at"), json::referenceDateValue({seconds}));
        // Goes through real JSON text, since digits would be lost in writing or parsing and not in
        // the object in memory.
        const QJsonObject read = json::parseObject(QJsonDocument(written).toJson(QJsonDocument::Compact));
        EXPECT_EQ(json::requireReferenceDate(read, QStringLiteral("at")).secondsSinceReferenceDate, seconds);
    }
    // The count starts at midnight UTC on 1 January 2001, so 1500 ms after it is 1.5.
    EXPECT_EQ(ReferenceDate{0}.toDateTime(), QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(ReferenceDate::fromDateTime(QDateTime(QDate(2001, 1, 1), QTime(0, 0, 1, 500), Qt::UTC)),
              ReferenceDate{1.5});
    // JSON has no way to write infinity, so it is refused when the value is made.
    EXPECT_THROW(json::referenceDateValue({std::numeric_limits<double>::infinity()}), JsonError);
    // A reference date is a number; an ISO 8601 text in its place is refused, even one naming the
    // very start of the count.
    EXPECT_THROW(json::requireReferenceDate(json::parseObject(R"({"at":"2001-01-01T00:00:00Z"})"),
                                            QStringLiteral("at")),
                 JsonError);
    EXPECT_EQ(json::optionalReferenceDate(json::parseObject(R"({"at":null})"), QStringLiteral("at")), std::nullopt);
}
