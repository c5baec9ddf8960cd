// SPDX-License-Identifier: GPL-3.0-or-later
// The companion's recording and totals records: their JSON form, what a list shows of a recording
// and the timestamps the companion writes.
#include <QuorvantisLib/companion/Recording.h>
#include <QuorvantisLib/companion/RecordingStats.h>

#include <QuorvantisFoundation/Json.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace RecordingTest {
// The tests turn small JSON texts into Recording and RecordingStats values and back, and check
// what is derived from a recording: display text, snippet, duration label and creation date. A
// recording fills in defaults for missing or null keys other than its id, while the totals record
// accepts no gap; a wrong type makes either of them throw. Most cases sit in tables, with a trace
// that names the failing entry. This helper parses one text into the object that fromJson takes or
// toJson is compared with.
QJsonObject recordingObject(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// Sets only the fields that displayText and snippet choose between; the rest keep their defaults.
// Passing nullopt means no processed text at all, which is not the same as an empty one.
Recording withDisplay(std::optional<QString> processed, const QString &raw = QStringLiteral("raw words"))
{
    return Recording { .id = QStringLiteral("r"), .rawText = raw, .processedText = std::move(processed) };
}

TEST(Recording, MissingAndNullKeysReadAsTheirDefaults)
{
    // The same expectations hold for both texts: one leaves the keys out and the other sets them
    // to null.
    for (const char *json : { R"({"id":"r1"})", R"({"id":"r1","processing_mode":null,"tags":null,"raw_text":null,
                                "duration_ms":null,"audio_path":null,"created_at":null})" }) {
        SCOPED_TRACE(json);
        const Recording recording = Recording::fromJson(recordingObject(json));
        EXPECT_EQ(recording, (Recording { .id = QStringLiteral("r1") }));
        EXPECT_EQ(recording.rawText, QString());
        // The mode is the one text field whose default is not empty.
        EXPECT_EQ(recording.processingMode, QStringLiteral("raw"));
        EXPECT_EQ(recording.durationMs, 0);
        EXPECT_TRUE(recording.tags.isEmpty());
        // Optional fields stay absent and do not turn into empty texts, a difference that equality
        // takes into account.
        EXPECT_FALSE(recording.audioPath || recording.processedText || recording.modelUsed
                     || recording.enhancementModel || recording.language || recording.projectId || recording.machineId);
        EXPECT_EQ(recording.createdAt, QString());
        // An empty timestamp yields no date and no error.
        EXPECT_EQ(recording.createdDate(), std::nullopt);
        EXPECT_EQ(recording.snippet(), QStringLiteral("No transcript"));
        EXPECT_EQ(recording.durationLabel(), QStringLiteral("0s"));
    }
}

TEST(Recording, AValueOfTheWrongTypeFailsTheWholeRecord)
{
    // The id has no default, so a missing or null id fails. Numbers are not taken from texts or
    // rounded from 1.5, and a single wrong tag rejects the record instead of being skipped.
    for (const char *json : {
             R"({"raw_text":"x"})",
             R"({"id":null})",
             R"({"id":"r1","raw_text":12})",
             R"({"id":"r1","duration_ms":"1200"})",
             R"({"id":"r1","duration_ms":1.5})",
             R"({"id":"r1","tags":["a",3]})",
             R"({"id":"r1","tags":"a"})",
             R"({"id":"r1","created_at":false})",
         }) {
        SCOPED_TRACE(json);
        EXPECT_THROW(Recording::fromJson(recordingObject(json)), JsonError);
    }
}

TEST(Recording, WritesPresentFieldsAndAlwaysTheTagsAndReadsThemBack)
{
    // Absent optional fields are left out of the object and not written as null, whereas tags,
    // texts and duration are written even when they hold their defaults.
    const QJsonObject minimal = Recording { .id = QStringLiteral("r1") }.toJson();
    EXPECT_EQ(minimal,
              recordingObject(R"({"id":"r1","raw_text":"","processing_mode":"raw","duration_ms":0,"tags":[],"created_at":""})"));

    // Every field is set, and the duration is far beyond 32 bits, so a narrower number on the way
    // to JSON and back would show.
    const Recording full {
        .id = QStringLiteral("r2"),
        .audioPath = QStringLiteral("/a.wav"),
        .rawText = QStringLiteral("hello"),
        .processedText = QStringLiteral("Hello."),
        .processingMode = QStringLiteral("enhanced"),
        .modelUsed = QStringLiteral("m"),
        .enhancementModel = QStringLiteral("e"),
        .durationMs = 4'000'000'000'000,
        .language = QStringLiteral("de"),
        .tags = { QStringLiteral("a"), QStringLiteral("b") },
        .projectId = QStringLiteral("p"),
        .machineId = QStringLiteral("m1"),
        .createdAt = QStringLiteral("2026-01-02T03:04:05Z"),
    };
    // One key for each of the thirteen fields set above; a field forgotten in toJson is noticed
    // here.
    EXPECT_EQ(full.toJson().size(), 13);
    EXPECT_EQ(Recording::fromJson(full.toJson()), full);
}

TEST(Recording, EqualityComparesTextsByCanonicalEquivalence)
{
    // The accented letter is one code point here and a plain e followed by a combining accent
    // below. An ordinary QString comparison goes by code units and would call the two texts
    // different.
    const Recording composed { .id = QStringLiteral("r"), .rawText = QStringLiteral("caf\u00e9"), .tags = { QStringLiteral("\u00e9") } };
    Recording decomposed = composed;
    decomposed.rawText = QStringLiteral("cafe\u0301");
    decomposed.tags = { QStringLiteral("e\u0301") };
    // Covers the raw text and the entries of the tag list alike.
    EXPECT_EQ(composed, decomposed);

    Recording reordered = composed;
    // The list now has an extra tag in front, so the recordings differ although the old tag is
    // still in it.
    reordered.tags = { QStringLiteral("x"), QStringLiteral("\u00e9") };
    EXPECT_NE(composed, reordered);
    Recording withLanguage = composed;
    // The optional now holds a text, if an empty one, while in the original it holds nothing.
    withLanguage.language = QString();
    EXPECT_NE(composed, withLanguage) << "an empty text is not an absent one";
}

// displayText picks the processed text unless it is blank and returns it unchanged; snippet makes
// one trimmed and shortened line of it.
TEST(Recording, DisplayTextAndSnippet)
{
    // Two code points that a reader sees as one character, used to tell counting characters from
    // counting code units.
    const QString decomposedE = QStringLiteral("e\u0301");
    struct Case {
        const char *name;
        Recording recording;
        QString displayText;
        QString snippet;
    };
    // The snippet keeps at most 140 characters and adds the ellipsis only when something was cut.
    // 140 accented letters are 280 code units and still stay whole; with 141 the cut falls between
    // two letters and never between a letter and its accent. Line feeds become spaces, but a tab
    // is kept.
    const Case cases[] = {
        { "processed text of spaces", withDisplay(QStringLiteral("  \n ")), QStringLiteral("raw words"), QStringLiteral("raw words") },
        { "empty processed text", withDisplay(QString()), QStringLiteral("raw words"), QStringLiteral("raw words") },
        { "spaces around processed text", withDisplay(QStringLiteral("  Done. \n")), QStringLiteral("  Done. \n"),
          QStringLiteral("Done.") },
        { "two lines", withDisplay(QStringLiteral("first\nsecond")), QStringLiteral("first\nsecond"),
          QStringLiteral("first second") },
        { "a tab stays", withDisplay(QStringLiteral("a\tb")), QStringLiteral("a\tb"), QStringLiteral("a\tb") },
        { "140 characters", withDisplay(QString(140, u'x')), QString(140, u'x'), QString(140, u'x') },
        { "141 characters", withDisplay(QString(141, u'x')), QString(141, u'x'), QString(140, u'x') + u'…' },
        { "140 characters of two code points each", withDisplay(decomposedE.repeated(140)), decomposedE.repeated(140),
          decomposedE.repeated(140) },
        { "141 characters of two code points each", withDisplay(decomposedE.repeated(141)), decomposedE.repeated(141),
          decomposedE.repeated(140) + u'…' },
        { "nothing at all", withDisplay(std::nullopt, QStringLiteral(" \n")), QStringLiteral(" \n"),
          QStringLiteral("No transcript") },
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(testCase.recording.displayText(), testCase.displayText);
        EXPECT_EQ(testCase.recording.snippet(), testCase.snippet);
    }
}

TEST(Recording, DurationLabelRoundsHalvesAwayFromZero)
{
    // Rounding to whole seconds comes before the split into minutes: 59500 ms become 60 seconds
    // and so 1:00, not 60s. 3725000 ms are 3725 seconds, that is 62 minutes and 5 seconds, as
    // there is no hour part. Minus 1.5 seconds goes to -2s, away from zero.
    const std::pair<qint64, const char *> cases[] = {
        { 0, "0s" },         { 499, "0s" },         { 500, "1s" },          { 59'499, "59s" },
        { 59'500, "1:00" },  { 61'000, "1:01" },    { 3'725'000, "62:05" }, { -1'500, "-2s" },
    };
    for (const auto &[milliseconds, label] : cases) {
        SCOPED_TRACE(milliseconds);
        const Recording recording { .id = QStringLiteral("r"), .durationMs = milliseconds };
        EXPECT_EQ(recording.durationLabel(), QLatin1String(label));
        // Only the label is rounded; the seconds keep their fraction.
        EXPECT_DOUBLE_EQ(recording.durationSeconds(), double(milliseconds) / 1000);
    }
}

TEST(Recording, OnlyTheExactWordEnhancedIsEnhanced)
{
    // The comparison is case-sensitive, and a recording with the default mode is not enhanced
    // either.
    EXPECT_TRUE((Recording { .id = QStringLiteral("r"), .processingMode = QStringLiteral("enhanced") }).isEnhanced());
    EXPECT_FALSE((Recording { .id = QStringLiteral("r"), .processingMode = QStringLiteral("Enhanced") }).isEnhanced());
    EXPECT_FALSE((Recording { .id = QStringLiteral("r") }).isEnhanced());
}

TEST(Recording, ParseDateReadsTheCompanionsTimestamps)
{
    // Builds a UTC time in January 2026, the month of every date expected below, so the cases need
    // to give only day and time.
    const auto utc = [](int day, int hour, int minute, int second, int millisecond = 0) {
        return QDateTime(QDate(2026, 1, day), QTime(hour, minute, second, millisecond), Qt::UTC);
    };
    // An offset is subtracted to reach UTC: 03:04:05 at +05 is 22:04:05 on the day before, and at
    // -23:59 it is 03:03:05 on the day after. A timestamp without any offset is read as UTC, while
    // a date without a time gives nothing.
    const std::pair<QString, std::optional<QDateTime>> cases[] = {
        { QStringLiteral("2026-01-02T03:04:05Z"), utc(2, 3, 4, 5) },
        { QStringLiteral("2026-01-02T03:04:05.123Z"), utc(2, 3, 4, 5, 123) },
        { QStringLiteral("2026-01-02T03:04:05-01:30"), utc(2, 4, 34, 5) },
        { QStringLiteral("2026-01-02 03:04:05+05"), utc(1, 22, 4, 5) },
        { QStringLiteral("2026-01-02 03:04:05.250+05:30"), utc(1, 21, 34, 5, 250) },
        { QStringLiteral("2026-01-02 03:04:05-23:59"), utc(3, 3, 3, 5) },
        // Hours past 23 or minutes past 59: no date, and the fixed form is not tried.
        { QStringLiteral("2026-01-02 03:04:05+25"), std::nullopt },
        { QStringLiteral("2026-01-02 03:04:05+05:60"), std::nullopt },
        // A whole-text pattern does not end before a final line feed.
        { QStringLiteral("2026-01-02 03:04:05+05\n"), std::nullopt },
        // Four digits of offset without a colon are rewritten but no internet date-time.
        { QStringLiteral("2026-01-02 03:04:05+0530"), std::nullopt },
        { QStringLiteral("2026-01-02 03:04:05"), utc(2, 3, 4, 5) },
        { QStringLiteral("2026-01-02 25:04:05"), std::nullopt },
        { QStringLiteral("2026-01-02"), std::nullopt },
        { QStringLiteral("yesterday"), std::nullopt },
        { QString(), std::nullopt },
    };
    for (const auto &[text, date] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(Recording::parseDate(text), date);
    }
    // createdDate gives the same result for the stored text as parseDate does for it directly.
    EXPECT_EQ((Recording { .id = QStringLiteral("r"), .createdAt = QStringLiteral("2026-01-02 03:04:05") }).createdDate(),
              utc(2, 3, 4, 5));
}

// Nothing is filled in here: a missing or null key fails just like a text or a fraction, so gaps
// in the totals cannot pass for zeros.
TEST(RecordingStats, AllFourKeysAreRequiredWholeNumbers)
{
    const RecordingStats stats { .total = 3, .raw = 2, .enhanced = 1, .totalDurationMs = 61'000 };
    EXPECT_EQ(stats.toJson(), recordingObject(R"({"total":3,"raw":2,"enhanced":1,"total_duration_ms":61000})"));
    // Reading back what was written gives an equal value, which shows that both directions use the
    // same keys.
    EXPECT_EQ(RecordingStats::fromJson(stats.toJson()), stats);
    for (const char *json : {
             R"({"total":3,"raw":2,"enhanced":1})",
             R"({"total":3,"raw":2,"enhanced":1,"total_duration_ms":null})",
             R"({"total":3,"raw":2,"enhanced":"1","total_duration_ms":0})",
             R"({"total":3.5,"raw":2,"enhanced":1,"total_duration_ms":0})",
         }) {
        SCOPED_TRACE(json);
        EXPECT_THROW(RecordingStats::fromJson(recordingObject(json)), JsonError);
    }
}
}
