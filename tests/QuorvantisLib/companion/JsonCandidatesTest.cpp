// SPDX-License-Identifier: GPL-3.0-or-later
// Finding the JSON a companion printed among its other output, and decoding the last of it that
// has the wanted shape.
#include <QuorvantisLib/companion/CompanionDecoding.h>
#include <QuorvantisLib/companion/JsonCandidates.h>
#include <QuorvantisLib/companion/QuorvantisCLIFailure.h>
#include <QuorvantisLib/diagnostics/NativeAppLog.h>

#include <tests/support/TemporaryHome.h>

#include <QFile>

#include <gtest/gtest.h>

namespace JsonCandidatesTest {
using namespace QuorvantisCLI;

// Feeds mixed companion output to the JSON search and to the decoding built on it.
// `jsonCandidates` lists the outermost balanced spans that parse as JSON, in the order found, and
// gives up at a step budget; `decode` tries those spans from the last to the first and returns the
// first that has the wanted shape. When none fits, the failure carries the error of the earliest
// span. The log is read back here because a search cut short shows up there, while `decode` still
// returns a result.
QString jsonCandidatesTestLog(const TemporaryHome &home)
{
    // Lets pending log writes land before the file is read. A log that cannot be opened reads as
    // empty text, which a test below takes to mean that nothing was logged.
    NativeAppLog::waitForWrites();
    QFile file(home.filePath(QStringLiteral(".tavro/quorvantis/Quorvantis.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(JsonCandidates, BalancedJsonSpansInTheOrderFound)
{
    // Each of these openings fails in turn and the search moves on, so the array after them is
    // still found. Thirty are few enough to stay within the budget.
    const QString unmatched = QString(30, u'[');
    struct Case {
        const char *name;
        QString output;
        QStringList candidates;
    };
    // A balanced span is consumed whole, valid or not: in `[x {"a":1}] [2]` the object inside the
    // first brackets is not offered by itself. An opening without its match costs only that one
    // character, so `{ progress [3]` still yields `[3]`.
    const Case cases[] = {
        { "a bracketed word, then an array", QStringLiteral("[INFO] x\n[{\"id\":\"a\"}]\n"),
          { QStringLiteral("[{\"id\":\"a\"}]") } },
        { "an array, then a log object", QStringLiteral("[1,2]\n{\"level\":\"info\"}"),
          { QStringLiteral("[1,2]"), QStringLiteral("{\"level\":\"info\"}") } },
        { "closing characters and an escaped quote in strings",
          QStringLiteral(R"(note {"a":"x]}\"y","b":["}"]} end)"), { QStringLiteral(R"({"a":"x]}\"y","b":["}"]})") } },
        { "nested values are not listed again", QStringLiteral(R"({"a":[1,{"b":2}]})"),
          { QStringLiteral(R"({"a":[1,{"b":2}]})") } },
        { "a balanced span that is no JSON is passed over whole", QStringLiteral(R"([x {"a":1}] [2])"),
          { QStringLiteral("[2]") } },
        { "an inner array closed by a brace", QStringLiteral(R"({"a":[1,2}})"), {} },
        { "an opening that never closes", QStringLiteral("{ progress [3]"), { QStringLiteral("[3]") } },
        { "many openings that never close", unmatched + QStringLiteral("[4]"), { QStringLiteral("[4]") } },
        { "plain text", QStringLiteral("Saved recording."), {} },
        { "white space", QStringLiteral(" \n\t"), {} },
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const JsonCandidates found = jsonCandidates(testCase.output);
        EXPECT_EQ(found.texts, testCase.candidates);
        EXPECT_FALSE(found.stoppedAtBudget);
    }
}

TEST(JsonCandidates, TheSearchEndsAtItsBudgetWithWhatItFound)
{
    TemporaryHome home;
    // Each scan from one of the openings runs to the end of the text: without a budget the search
    // takes steps that grow with the square of the length.
    const QString output = QStringLiteral("[{\"id\":\"a\"}]\n") + QString(100'000, u'{') + QStringLiteral("[]");
    // With 100,000 openings, scanning from each to the end would take about 5,000,000,000 steps.
    // The budget runs out among them, so the closing `[]` is never reached and only the array
    // ahead of them is listed.
    const JsonCandidates found = jsonCandidates(output);
    EXPECT_EQ(found.texts, QStringList { QStringLiteral("[{\"id\":\"a\"}]") });
    EXPECT_TRUE(found.stoppedAtBudget);

    // Running into the budget is no failure for decoding: it works with the candidates found so
    // far and leaves a line in the log.
    const QList<Recording> recordings = decode<QList<Recording>>(output, home.path());
    ASSERT_EQ(recordings.size(), 1);
    EXPECT_EQ(recordings[0].id, QStringLiteral("a"));
    EXPECT_TRUE(jsonCandidatesTestLog(home).contains(QStringLiteral("json candidate search stopped at its budget")));
}

TEST(JsonCandidates, DecodingTakesTheLastCandidateThatFits)
{
    TemporaryHome home;
    // `[INFO]` is balanced but no JSON, which leaves the array and the log object. The object
    // comes last and is tried first, but it is no array, so the list of two is taken.
    const QList<Recording> listed = decode<QList<Recording>>(
        QStringLiteral("[INFO] listing\n[{\"id\":\"a\"},{\"id\":\"b\"}]\n{\"level\":\"info\",\"msg\":\"done\"}\n"), home.path());
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed[1].id, QStringLiteral("b"));

    // The trailing array is no recording, so the object before it is taken and `first` is never
    // returned.
    const Recording shown
        = decode<Recording>(QStringLiteral("{\"id\":\"first\"}\n{\"id\":\"second\"}\n[\"log\"]"), home.path());
    EXPECT_EQ(shown.id, QStringLiteral("second"));

    // The unknown key `extra` is ignored.
    const CanonicalProject project
        = decode<CanonicalProject>(QStringLiteral(R"({"id":"p1","name":"Notes","path":"/n","extra":1})"), home.path());
    EXPECT_EQ(project, (CanonicalProject { QStringLiteral("p1"), QStringLiteral("Notes"), QStringLiteral("/n") }));
    EXPECT_EQ(jsonCandidatesTestLog(home), QString()) << "ordinary output never meets the budget";
}

TEST(JsonCandidates, DecodingFailuresNameTheTypeAndTheFirstCandidatesError)
{
    TemporaryHome home;
    // Returns the message instead of letting the failure escape, so that a decode that wrongly
    // succeeds shows up as a readable mismatch. Only `Failure` is caught; another exception fails
    // the test by itself.
    const auto failureOf = [&home](auto decodeOutput, const QString &output) {
        try {
            decodeOutput(output, home.path());
        } catch (const Failure &failure) {
            return failure.message();
        }
        return QStringLiteral("no failure");
    };
    // `decode` cannot deduce its result type from its arguments, so each wrapper names one and
    // drops the value.
    const auto asRecordings = [](const QString &output, const QString &homePath) { decode<QList<Recording>>(output, homePath); };
    const auto asStats = [](const QString &output, const QString &homePath) { decode<RecordingStats>(output, homePath); };
    const auto asProject = [](const QString &output, const QString &homePath) { decode<CanonicalProject>(output, homePath); };

    EXPECT_EQ(failureOf(asRecordings, QStringLiteral("Listing…\n")), QStringLiteral("No JSON in CLI output"));
    EXPECT_EQ(failureOf(asRecordings, QStringLiteral(R"({"a":[1,2}})")), QStringLiteral("No JSON in CLI output"));
    // Tried from the last: the object is no array, then the array's element has no id.
    EXPECT_EQ(failureOf(asRecordings, QStringLiteral(R"([{"raw_text":"x"}] {"level":"info"})")),
              QStringLiteral("Failed to decode Array<Recording>: The data is not valid: \"id\" is missing."));
    EXPECT_EQ(failureOf(asStats, QStringLiteral(R"({"total":1,"raw":1,"enhanced":0})")),
              QStringLiteral("Failed to decode RecordingStats: The data is not valid: \"total_duration_ms\" is missing."));
    // The project inside the array would fit, but nested values are no candidates, so only the
    // array is tried and it is not unwrapped.
    EXPECT_EQ(failureOf(asProject, QStringLiteral(R"([{"id":"p1","name":"Notes","path":"/n"}])")),
              QStringLiteral("Failed to decode CanonicalProject: The data is not valid: an object was expected."));
}
}
