// SPDX-License-Identifier: GPL-3.0-or-later
// Companion runs folded into one text: where the companion is found, what it is handed, how long
// it may take, and what its ending reads as.
#include "CompanionScript.h"

#include <QuorvantisLib/companion/CLIRunner.h>
#include <QuorvantisLib/companion/CompanionCommand.h>
#include <QuorvantisLib/configuration/ServiceAPIConfiguration.h>
#include <QuorvantisLib/diagnostics/NativeAppLog.h>

#include <tests/support/FakeSecretStore.h>
#include <tests/support/IncludedRuntime.h>
#include <tests/support/ScopedEnvironmentVariable.h>
#include <tests/support/TemporaryHome.h>

#include <QuorvantisFoundation/UserFacingError.h>

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>
#include <unistd.h>

namespace CLIRunnerTest {
using namespace CLIRunner;
using included_runtime::FixedBundle;

// These are plain pointers to static members, so the tests can write `command({...}, {...})`
// unqualified. A call through a pointer cannot use default arguments, so each call passes every
// argument.
const auto command = &CompanionScript::command;
const auto step = &CompanionScript::step;

// An empty optional plays the application that is not installed, and a path plays the folder where
// an installed one keeps its helpers. The path is taken as given, so a test may name a folder with
// no companion in it.
std::shared_ptr<FixedBundle> bundleWithHelpers(std::optional<QString> helpers)
{
    auto bundle = std::make_shared<FixedBundle>();
    bundle->helpers = std::move(helpers);
    return bundle;
}

// Links "<home>/.bun/bin/quorvantis" to the stand-in.
void installInHome(const QString &home)
{
    // The folders must exist first, because QFile::link does not create them. A failed assertion
    // here leaves only this helper and not the calling test, which then runs on without the link.
    ASSERT_TRUE(QDir(home).mkpath(QStringLiteral(".bun/bin")));
    ASSERT_TRUE(QFile::link(CompanionScript::standIn(), home + QStringLiteral("/.bun/bin/quorvantis")));
}

// Every test gets a new home and a new script, so reports and log lines never carry over from one
// test to another. The home must stay declared before the script, whose initialiser reads the
// home's path.
class CLIRunnerRun : public testing::Test {
protected:
    TemporaryHome home;
    CompanionScript script { home.path() };

    // A run of the stand-in as the installed application's companion, told only where its script is.
    RunRequest request(const QStringList &arguments) const
    {
        return RunRequest {
            .arguments = arguments,
            .home = home.path(),
            .timeout = 10,
            .environment = script.environment(),
            .services = { .bundle = bundleWithHelpers(CompanionScript::standInFolder()) },
        };
    }

    QString log() const
    {
        // Log writes may still be pending when a run returns, so reading without this wait could
        // miss the last line. A log that cannot be opened reads as empty text, which would satisfy
        // a check that something is absent; pair such a check with one that expects a line.
        NativeAppLog::waitForWrites();
        QFile file(home.filePath(QStringLiteral(".tavro/quorvantis/Quorvantis.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

TEST_F(CLIRunnerRun, EachEndingFoldsIntoOneText)
{
    // No core file for the deliberate crash.
    rlimit coreLimit {};
    ::getrlimit(RLIMIT_CORE, &coreLimit);
    // Only the soft limit drops to zero. The hard limit keeps its value, since an unprivileged
    // process could not raise it again and the restore after the loop would fail. The children
    // inherit the limit from this process.
    const rlimit noCore { 0, coreLimit.rlim_max };
    ::setrlimit(RLIMIT_CORE, &noCore);
    script.write({
        command({ "speaks" }, { step("stdout", QStringLiteral("  two words \n")), step("stderr", QStringLiteral("note\n")) }),
        command({ "warns" }, { step("stderr", QStringLiteral("warning: api_key=abc123\n")) }),
        command({ "fails" }, { step("stdout", QStringLiteral("word")), step("exit", 3) }),
        command({ "explains" }, { step("stdout", QStringLiteral("partial")),
                                  step("stderr", QStringLiteral("\n refused: Bearer abc.def \n")), step("exit", 1) }),
        command({ "crashes" }, { step("stderr", QStringLiteral("crashed near sk-abcdefghijkl\n")), step("signal", SIGSEGV) }),
        command({ "reports" }, { step("error", QStringLiteral("disk full")) }),
        command({ "silent" }, {}),
        command({ "bytes" }, { step("stdout", QStringLiteral("caf\u00e9 ")), step("stdoutBytes", 3) }),
    });
    // The expected texts belong to the two entry points: `folded` to run, `standardOutputOnly` to
    // runForStandardOutput. They differ only for a run that succeeds with nothing on standard
    // output.
    struct Case {
        const char *arguments;
        QString folded;
        QString standardOutputOnly;
    };
    // On success standard output comes back untrimmed and the note on standard error is dropped.
    // On failure standard error wins: "explains" loses its "partial" and shows the trimmed,
    // redacted refusal. Standard output is used when standard error is empty, so "fails" with exit
    // 3 gives "ERROR: word".
    const Case cases[] = {
        { "speaks", QStringLiteral("  two words \n"), QStringLiteral("  two words \n") },
        // Exit 0 and only standard error: the fold gives the redacted diagnostic; the form for
        // output to deliver gives nothing and logs it.
        { "warns", QStringLiteral("warning: api_key=[REDACTED]\n"), QString() },
        { "fails", QStringLiteral("ERROR: word"), QStringLiteral("ERROR: word") },
        { "explains", QStringLiteral("ERROR: refused: Bearer [REDACTED]"), QStringLiteral("ERROR: refused: Bearer [REDACTED]") },
        { "crashes", QStringLiteral("ERROR: crashed near [REDACTED]"), QStringLiteral("ERROR: crashed near [REDACTED]") },
        // A failure the companion reports itself, exiting 0, reaches its readers as it stands.
        { "reports", QStringLiteral("ERROR: disk full\n"), QStringLiteral("ERROR: disk full\n") },
        { "silent", QString(), QString() },
        { "bytes", QStringLiteral("caf\u00e9 abc"), QStringLiteral("caf\u00e9 abc") },
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.arguments);
        // The same request goes through both forms, so the companion is started twice for each
        // case. The log count after the loop depends on this.
        const RunRequest once = request({ QString::fromLatin1(testCase.arguments) });
        EXPECT_EQ(run(once), testCase.folded);
        EXPECT_EQ(runForStandardOutput(once), testCase.standardOutputOnly);
    }
    ::setrlimit(RLIMIT_CORE, &coreLimit);

    const QString logged = log();
    // The "warns" case ran twice, yet one line is expected: run returns the diagnostic to its
    // caller, and only runForStandardOutput, which returns nothing for it, writes it to the log.
    EXPECT_EQ(logged.count(QStringLiteral("warning: api_key=[REDACTED]")), 1) << logged.toStdString();
    // The raw key must be absent as well, because a redacted line would not rule out a second,
    // unredacted one.
    EXPECT_FALSE(logged.contains(QStringLiteral("abc123")));
}

TEST_F(CLIRunnerRun, TheInstalledCompanionIsTheOnlyChoiceThenTheHomesThenThePath)
{
    // This folder exists but holds no companion, which is how an installed application with a
    // missing helper looks to the lookup.
    const TemporaryHome emptyHelpers;
    const TemporaryHome withHomeCopy;
    installInHome(withHomeCopy.path());
    struct Case {
        const char *name;
        std::optional<QString> helpers;
        QString home;
        Command resolved;
    };
    // The first case expects the path inside the helpers folder although no file is there, and
    // although the home holds a working copy: resolving does not fall back once a helpers folder
    // is known. The last case uses the fixture's home, where nothing was linked, so the lookup
    // ends at env.
    const Case cases[] = {
        { "installed, its companion missing", emptyHelpers.path(), withHomeCopy.path(),
          { emptyHelpers.filePath(QStringLiteral("quorvantis")), {} } },
        { "not installed, a copy in the home", std::nullopt, withHomeCopy.path(),
          { withHomeCopy.filePath(QStringLiteral(".bun/bin/quorvantis")), {} } },
        { "not installed, no copy", std::nullopt, home.path(), { QStringLiteral("/usr/bin/env"), { QStringLiteral("quorvantis") } } },
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(resolveCommand(testCase.home, *bundleWithHelpers(testCase.helpers)), testCase.resolved);
    }

    script.write({ command({ "--json", "stats" }, { step("stdout", QStringLiteral("{\"total\":0}")) }) });
    RunRequest missing = request({ QStringLiteral("--json"), QStringLiteral("stats") });
    missing.home = withHomeCopy.path();
    missing.services.bundle = bundleWithHelpers(emptyHelpers.path());
    EXPECT_EQ(run(missing), QStringLiteral("ERROR: Failed to launch command: No such file or directory"));
    EXPECT_TRUE(script.reports().isEmpty()) << "no other companion may run in its place";

    // Through /usr/bin/env the program's name goes before the caller's arguments.
    RunRequest throughPath = request({ QStringLiteral("--json"), QStringLiteral("stats") });
    // Without helpers, and with no copy in the fixture's home, the command becomes /usr/bin/env
    // followed by "quorvantis".
    throughPath.services.bundle = bundleWithHelpers(std::nullopt);
    throughPath.environment->insert(QStringLiteral("PATH"), CompanionScript::standInFolder());
    EXPECT_EQ(run(throughPath), QStringLiteral("{\"total\":0}"));
    ASSERT_EQ(script.reports().size(), 1);
    // env consumes the program's name, so the companion sees the caller's two arguments and
    // nothing before them.
    EXPECT_EQ(script.reports()[0][QStringLiteral("arguments")].toArray(), (QJsonArray { "--json", "stats" }));
}

TEST_F(CLIRunnerRun, WithoutAnEnvironmentTheChildGetsThePathTheOwnKeyAndTheHostedAPI)
{
    // The runs below have no helpers folder, so the copy in the home is the one that starts.
    installInHome(home.path());
    script.write({ command({ "--json", "stats" }, { step("stdout", QStringLiteral("{}")) }) });
    const ScopedEnvironmentVariable scriptPath("QUORVANTIS_COMPANION_SCRIPT", script.path().toUtf8());
    const ScopedEnvironmentVariable productKey("QUORVANTIS_API_KEY", QByteArrayLiteral("sk-own-key-0123456789"));
    // The variables given no value keep settings of the machine that runs the tests out of the
    // result; an exported key or address could otherwise take the place of the expected ones.
    const ScopedEnvironmentVariable openAIKey("OPENAI_API_KEY", std::nullopt);
    const ScopedEnvironmentVariable ownKey("QUORVANTIS_OPENAI_API_KEY", std::nullopt);
    const ScopedEnvironmentVariable hostedURL("TAVRO_QUORVANTIS_API_URL", std::nullopt);
    const ScopedEnvironmentVariable hostedKey("TAVRO_QUORVANTIS_API_KEY", std::nullopt);
    const ScopedEnvironmentVariable hostedOverride("TAVRO_QUORVANTIS_API_KEY_OVERRIDE", std::nullopt);
    const ScopedEnvironmentVariable local("TAVRO_QUORVANTIS_LOCAL", std::nullopt);
    const ScopedEnvironmentVariable shortLocal("QUORVANTIS_LOCAL", std::nullopt);
    const auto preferences = PreferencesSuite::open(QStringLiteral("standard"), home.filePath(QStringLiteral(".tavro/quorvantis")));
    const auto secrets = std::make_shared<FakeSecretStore>();
    // The address is saved without a version path, while the child is expected to receive it with
    // "/v1" added.
    ServiceAPIConfiguration::save(QStringLiteral("https://api.example.com"), QStringLiteral("hosted-key"), *preferences, *secrets);

    RunRequest defaults = request({ QStringLiteral("--json"), QStringLiteral("stats") });
    // With no environment in the request, run has to build one from the process, the preferences
    // and the secrets.
    defaults.environment.reset();
    defaults.services = { .bundle = bundleWithHelpers(std::nullopt), .preferences = preferences, .secrets = secrets };
    EXPECT_EQ(run(defaults), QStringLiteral("{}"));

    // This copy keeps the saved service and the secrets, so the second report shows whether any of
    // them leak into an environment the caller supplied.
    RunRequest given = defaults;
    given.environment = script.environment();
    given.environment->insert(QStringLiteral("QUORVANTIS_API_KEY"), QStringLiteral("sk-given-0123456789"));
    EXPECT_EQ(run(given), QStringLiteral("{}"));

    RunRequest provided = defaults;
    // The return type must be spelled out, because a body that only throws would be deduced as
    // returning void. The exception does not escape run; its message becomes the failure text.
    provided.environmentProvider = [] () -> QProcessEnvironment { throw UserFacingError(QStringLiteral("The keyring is locked.")); };
    EXPECT_EQ(run(provided), QStringLiteral("ERROR: The keyring is locked."));

    const QList<QJsonObject> reports = script.reports();
    // Reports are read in the order of the runs, the built environment first and the given one
    // second. The assertion stops the test before an index could go out of range.
    ASSERT_EQ(reports.size(), 2) << "the failed provider started nothing";
    const QJsonObject built = reports[0][QStringLiteral("environment")].toObject();
    EXPECT_EQ(built[QStringLiteral("PATH")].toString(),
              home.path() + QStringLiteral("/.bun/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin"));
    EXPECT_EQ(built[QStringLiteral("OPENAI_API_KEY")].toString(), QStringLiteral("sk-own-key-0123456789"));
    EXPECT_EQ(built[QStringLiteral("QUORVANTIS_OPENAI_API_KEY")].toString(), QStringLiteral("sk-own-key-0123456789"));
    // The key moves: it arrives under the two names checked above, and the name it was read from
    // is removed.
    EXPECT_FALSE(built.contains(QStringLiteral("QUORVANTIS_API_KEY")));
    EXPECT_EQ(built[QStringLiteral("TAVRO_QUORVANTIS_API_URL")].toString(), QStringLiteral("https://api.example.com/v1"));
    EXPECT_EQ(built[QStringLiteral("TAVRO_QUORVANTIS_API_KEY_OVERRIDE")].toString(), QStringLiteral("hosted-key"));
    // The request's home shapes the lookup and the PATH, but HOME itself stays that of this
    // process.
    EXPECT_EQ(built[QStringLiteral("HOME")].toString(), qEnvironmentVariable("HOME")) << "the rest is this process's own";

    // Comparing the whole object proves that nothing was added: no PATH, no hosted address, and
    // the given key neither renamed nor copied.
    EXPECT_EQ(reports[1][QStringLiteral("environment")].toObject(),
              (QJsonObject { { QStringLiteral("QUORVANTIS_COMPANION_SCRIPT"), script.path() },
                             { QStringLiteral("QUORVANTIS_API_KEY"), QStringLiteral("sk-given-0123456789") } }));
}

TEST_F(CLIRunnerRun, AChildThatIgnoresTerminationIsKilledAfterItsTimeOutAndTheGrace)
{
    // Termination is ignored before the sleep begins, so the signal cannot end the child early.
    // The "partial" output is there to show that a time-out discards it.
    script.write({ command({ "stubborn" }, { step("ignoreTerm", true), step("stdout", QStringLiteral("partial\n")),
                                             step("sleepMs", -1) }) });
    RunRequest stubborn = request({ QStringLiteral("stubborn") });
    stubborn.timeout = 1;
    QElapsedTimer elapsed;
    elapsed.start();

    EXPECT_EQ(run(stubborn), QStringLiteral("ERROR: Command timed out after 1 seconds: ") + CompanionScript::standIn());

    // The time-out, the termination grace of 0.5 s, then SIGKILL, which ends it at once.
    EXPECT_GE(elapsed.elapsed(), 1'500);
    // The upper bound leaves 1.5 s of slack beyond the expected 1.5 s for a slow machine, yet
    // still fails if the kill does not come.
    EXPECT_LT(elapsed.elapsed(), 3'000);
    const QList<QJsonObject> reports = script.reports();
    ASSERT_EQ(reports.size(), 1);
    const pid_t pid = reports[0][QStringLiteral("pid")].toInt();
    // A killed child that nobody waited for stays in the process table as a zombie, so the absence
    // of its pid shows that it was also reaped.
    for (const ProcessEntry &entry : processTable())
        EXPECT_NE(entry.pid, pid) << "the leader was left as a " << entry.state;
}

TEST_F(CLIRunnerRun, ABudgetShortensTheTimeOutAndOneNearlySpentStartsNothing)
{
    script.write({ command({ "sleeps" }, { step("sleepMs", -1) }) });
    RunRequest budgeted = request({ QStringLiteral("sleeps") });
    budgeted.timeout = 120;
    // One second of the budget is held back: 2.5 - 1 leaves 1.5 s, which is less than the
    // requested 120 s and so becomes the time-out named in the message.
    budgeted.totalWallClockBudget = 2.5;
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(run(budgeted), QStringLiteral("ERROR: Command timed out after 1.5 seconds: ") + CompanionScript::standIn());
    EXPECT_GE(elapsed.elapsed(), 1'400);
    EXPECT_LT(elapsed.elapsed(), 3'000);
    ASSERT_EQ(script.reports().size(), 1);

    // Clock values are in nanoseconds. The injected clock always answers `start`, so the time left
    // is exactly `left`, however slowly the test runs.
    const quint64 start = 5'000'000'000;
    // The boundary itself is refused: with exactly 1 s left, nothing remains after the second held
    // back.
    const std::pair<const char *, quint64> spent[] = { { "0.5 s left", 500'000'000 }, { "exactly 1 s left", 1'000'000'000 } };
    for (const auto &[name, left] : spent) {
        SCOPED_TRACE(name);
        RunRequest shared = request({ QStringLiteral("sleeps") });
        // A budget of 9 s alone would allow the run, so the refusal can only come from the shared
        // deadline.
        shared.totalWallClockBudget = 9;
        shared.wallClockDeadline = WallClockDeadline { .expiresAt = start + left, .now = [start] { return start; } };
        EXPECT_EQ(run(shared), QStringLiteral("ERROR: Command timed out: insufficient time remains to start safely."));
    }
    // The single report is the one from the first run above; neither refused request may add to
    // it.
    EXPECT_EQ(script.reports().size(), 1) << "a run started on a spent budget";
}
}
