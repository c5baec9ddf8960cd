// SPDX-License-Identifier: GPL-3.0-or-later
// The companion client's commands against the companion stand-in: the argument vectors they run
// and what they make of the answers.
#include "CompanionScript.h"

#include <QuorvantisLib/companion/QuorvantisCLI.h>

#include <tests/support/ScopedEnvironmentVariable.h>
#include <tests/support/TemporaryHome.h>

#include <QuorvantisFoundation/FilePaths.h>

#include <gtest/gtest.h>

namespace QuorvantisCLITest {
using namespace QuorvantisCLI;

const auto command = &CompanionScript::command;
const auto step = &CompanionScript::step;

// Gives every id a text made from it, so "a" becomes {"id":"a","raw_text":"a text"}, and puts the
// whole array on one line.
QString recordingsJson(const QStringList &ids)
{
    QJsonArray recordings;
    for (const QString &id : ids)
        recordings.append(QJsonObject { { QStringLiteral("id"), id }, { QStringLiteral("raw_text"), id + QStringLiteral(" text") } });
    return QString::fromUtf8(QJsonDocument(recordings).toJson(QJsonDocument::Compact));
}

// Keeps order and repeats, so comparing the ids also shows a wrong order or a recording listed
// twice.
QStringList idsOf(const QList<Recording> &recordings)
{
    QStringList ids;
    for (const Recording &recording : recordings)
        ids.append(recording.id);
    return ids;
}

QJsonArray arguments(std::initializer_list<const char *> texts)
{
    QJsonArray array;
    for (const char *text : texts)
        array.append(QString::fromUtf8(text));
    return array;
}

// The installed application's companion is the stand-in; runs take the default environment, in
// which this process's QUORVANTIS_COMPANION_SCRIPT names the script.
class QuorvantisCLICommands : public testing::Test {
protected:
    // The order of these members matters: the script is built from the home's path and the
    // variable from the script's path. Destruction runs backwards, so the variable is restored
    // before the script and the home go.
    TemporaryHome home;
    CompanionScript script { home.path() };
    ScopedEnvironmentVariable scriptPath { "QUORVANTIS_COMPANION_SCRIPT", script.path().toUtf8() };
    CLIRunner::RunServices services
        = CompanionScript::standInServices(home.filePath(QStringLiteral(".tavro/quorvantis")));

    // One entry for each reported run, in the order of the reports, so an extra or missing run
    // fails the comparison as well.
    QList<QJsonArray> ranArguments() const
    {
        QList<QJsonArray> ran;
        for (const QJsonObject &report : script.reports())
            ran.append(report[QStringLiteral("arguments")].toArray());
        return ran;
    }

    // Catches Failure alone; an exception of another type leaves the function and fails the test.
    // If nothing is thrown the text returned matches none of the expected sentences.
    template<typename Operation>
    QString failureOf(Operation operation) const
    {
        try {
            operation();
        } catch (const Failure &failure) {
            return failure.message();
        }
        return QStringLiteral("no failure");
    }
};

TEST_F(QuorvantisCLICommands, EachCommandRunsItsArgumentVectorAndDecodesTheAnswer)
{
    // The second answer puts a log line before the JSON. That line itself begins with a bracket,
    // so the decoder cannot simply start at the first one it finds.
    script.write({
        command({ "--json", "--project", "p1", "list" }, { step("stdout", recordingsJson({ "in-project" })) }),
        command({ "--json", "list" }, { step("stdout", QStringLiteral("[INFO] listing\n") + recordingsJson({ "any" })) }),
        command({ "--json", "search" }, { step("stdout", recordingsJson({ "found" })) }),
        command({ "--json", "show" }, { step("stdout", QStringLiteral(R"({"id":"rec-1","duration_ms":61000})")) }),
        command({ "--json", "stats" },
                { step("stdout", QStringLiteral(R"({"total":2,"raw":1,"enhanced":1,"total_duration_ms":5})")) }),
        command({ "--json", "project", "register" },
                { step("stdout", QStringLiteral(R"({"id":"p9","name":"Notes","path":"/home/u/notes"})")) }),
        command({ "delete" }, {}),
    });
    // The query reaches the companion as one argument, as it stands: no shell sees it.
    const QString query = QStringLiteral(" it's \"quoted\" $(id) `id` ; * \n");

    // The project option stands before the subcommand, as the first expected vector shows.
    EXPECT_EQ(idsOf(list(20, 40, QStringLiteral("p1"), home.path(), services)), QStringList { "in-project" });
    EXPECT_EQ(idsOf(list(20, 40, std::nullopt, home.path(), services)), QStringList { "any" });
    // An empty project id counts like an absent one: the vector has no --project at all.
    EXPECT_EQ(idsOf(list(20, 40, QString(), home.path(), services)), QStringList { "any" });
    // Only the ends of the query are trimmed: the leading space and the closing space and line
    // feed are missing from the expected vector, while quotes, backticks and inner spaces stay.
    EXPECT_EQ(idsOf(search(query, 5, home.path(), services)), QStringList { "found" });
    // Nothing is left of this query after trimming, so a plain list runs instead, with the
    // search's limit of 5 and offset 0.
    EXPECT_EQ(idsOf(search(QStringLiteral("  \n "), 5, home.path(), services)), QStringList { "any" });
    // 61000 ms are 61 seconds, shown as 1:01.
    EXPECT_EQ(show(QStringLiteral("rec-1"), home.path(), services).durationLabel(), QStringLiteral("1:01"));
    EXPECT_EQ(stats(home.path(), services), (RecordingStats { 2, 1, 1, 5 }));
    EXPECT_EQ(registerProject(QStringLiteral("Notes"), QStringLiteral("/home/u/notes"), QStringLiteral("Quorvantis desktop project"),
                              home.path(), services),
              (CanonicalProject { QStringLiteral("p9"), QStringLiteral("Notes"), QStringLiteral("/home/u/notes") }));
    // Runs without --json and gets no output, so success shows only in that nothing is thrown.
    deleteRecording(QStringLiteral("rec-1"), home.path(), services);

    const QList<QJsonArray> expected {
        arguments({ "--json", "--project", "p1", "list", "-n", "20", "--offset", "40" }),
        arguments({ "--json", "list", "-n", "20", "--offset", "40" }),
        arguments({ "--json", "list", "-n", "20", "--offset", "40" }),
        arguments({ "--json", "search", "it's \"quoted\" $(id) `id` ; *", "-n", "5" }),
        arguments({ "--json", "list", "-n", "5", "--offset", "0" }),
        arguments({ "--json", "show", "rec-1" }),
        arguments({ "--json", "stats" }),
        arguments({ "--json", "project", "register", "--name", "Notes", "--path", "/home/u/notes", "--description",
                    "Quorvantis desktop project" }),
        arguments({ "delete", "rec-1" }),
    };
    EXPECT_EQ(ranArguments(), expected);
}

// listAll asks for page after page, moving the offset by the page size, and leaves out recordings
// it already has. It ends at a page with fewer entries than asked for, or at one that brings
// nothing new.
TEST_F(QuorvantisCLICommands, ListAllPagesUntilAShortOrStalePage)
{
    script.write({
        command({ "--json", "list", "-n", "2", "--offset", "0" }, { step("stdout", recordingsJson({ "a", "b" })) }),
        command({ "--json", "list", "-n", "2", "--offset", "2" }, { step("stdout", recordingsJson({ "b", "c" })) }),
        command({ "--json", "list", "-n", "2", "--offset", "4" }, { step("stdout", recordingsJson({ "d" })) }),
        // A companion that ignores the offset: the same full page each time.
        command({ "--json", "list", "-n", "3" }, { step("stdout", recordingsJson({ "x", "y", "z" })) }),
        command({ "--json", "list" }, { step("stdout", QStringLiteral("[]")) }),
    });
    // The second page repeats b and adds c, which makes three ids, yet the next offset is 4 and
    // not 3. The page at 4 holds d alone, is short and ends the listing.
    EXPECT_EQ(idsOf(listAll(2, home.path(), services)), (QStringList { "a", "b", "c", "d" }));
    // Offset 3 brings x, y and z again. The page is full but has nothing new, so the listing stops
    // after two runs instead of going on forever.
    EXPECT_EQ(idsOf(listAll(3, home.path(), services)), (QStringList { "x", "y", "z" }));
    // A page size of 0 is raised to 1, as the expected vector shows, and the empty answer ends the
    // listing at once.
    EXPECT_EQ(idsOf(listAll(0, home.path(), services)), QStringList());
    // A page size of 1000 is lowered to 500.
    EXPECT_EQ(idsOf(listAll(1'000, home.path(), services)), QStringList());

    const QList<QJsonArray> expected {
        arguments({ "--json", "list", "-n", "2", "--offset", "0" }),
        arguments({ "--json", "list", "-n", "2", "--offset", "2" }),
        arguments({ "--json", "list", "-n", "2", "--offset", "4" }),
        arguments({ "--json", "list", "-n", "3", "--offset", "0" }),
        arguments({ "--json", "list", "-n", "3", "--offset", "3" }),
        arguments({ "--json", "list", "-n", "1", "--offset", "0" }),
        arguments({ "--json", "list", "-n", "500", "--offset", "0" }),
    };
    EXPECT_EQ(ranArguments(), expected);
}

// Known service errors are replaced by a sentence for the user, other texts pass through, and an
// answer without JSON has a sentence of its own.
TEST_F(QuorvantisCLICommands, FailuresAreThrownWithTheHostedServicesSentence)
{
    script.write({
        command({ "--json", "list", "-n", "2", "--offset", "0" }, { step("stdout", recordingsJson({ "a", "b" })) }),
        command({ "--json", "list", "-n", "2", "--offset", "2" }, { step("error", QStringLiteral("disk full")) }),
        command({ "--json", "stats" }, { step("error", QStringLiteral("HTTP 401 from api")) }),
        command({ "--json", "show" }, { step("stderr", QStringLiteral("no recording rec-9\n")), step("exit", 1) }),
        command({ "delete" }, { step("error", QStringLiteral("429 slow down")) }),
        command({ "--json", "search" }, { step("stdout", QStringLiteral("Searching…\n")) }),
    });
    // The first page succeeds and the second fails. The failure ends the whole call, so a and b
    // are not returned as a partial list.
    EXPECT_EQ(failureOf([&] { listAll(2, home.path(), services); }), QStringLiteral("disk full"));
    // The 401 inside the message selects the authentication sentence, and the companion's own
    // words are dropped.
    EXPECT_EQ(failureOf([&] { stats(home.path(), services); }),
              QStringLiteral("Quorvantis API authentication failed — check the API connection in Settings"));
    // The command's error output becomes the message, without its final line feed.
    EXPECT_EQ(failureOf([&] { show(QStringLiteral("rec-9"), home.path(), services); }), QStringLiteral("no recording rec-9"));
    // Here 429 selects the sentence about the request limit.
    EXPECT_EQ(failureOf([&] { deleteRecording(QStringLiteral("rec-9"), home.path(), services); }),
              QStringLiteral("Quorvantis API request limit reached — try again later"));
    // The run itself reports no error, but its output holds no JSON to decode.
    EXPECT_EQ(failureOf([&] { search(QStringLiteral("x"), 3, home.path(), services); }),
              QStringLiteral("No JSON in CLI output"));
}

TEST(QuorvantisCLI, TheDefaultHomeIsThePasswordDatabasesNotTheEnvironments)
{
    // Changes HOME for this test only; the guard puts the old value back at the end of the scope.
    const ScopedEnvironmentVariable elsewhere("HOME", QByteArrayLiteral("/nonexistent-home"));
    EXPECT_EQ(defaultHome(), userHomeDirectory());
    // Without this check the test would also pass if both functions simply followed HOME.
    EXPECT_NE(defaultHome(), QStringLiteral("/nonexistent-home"));
}
}
