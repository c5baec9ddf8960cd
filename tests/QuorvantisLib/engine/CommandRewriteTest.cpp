// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisLib/companion/CompanionOutput.h>
#include <QuorvantisLib/engine/CommandRewrite.h>

#include <gtest/gtest.h>

namespace {

// Checks how the command that rewrites a selected text is put together, timed and aimed. One test
// compares the whole argument list made from a processing configuration. Two follow the time
// limit: makeCommandRewriteOperation turns a wall-clock deadline into the time-out it hands to a
// runner, and commandCLIRequest takes a second off that for the process itself. The last asks
// whether the application in front is still the rewrite's target. The tables name their rows, and
// SCOPED_TRACE puts that name into a failure.
const QString kRewriteDeadlineText
    = QStringLiteral("ERROR: Command timed out: insufficient time remains to start safely.");

// The texts differ from field to field, so an option filled from the wrong one breaks the
// comparison. The transcriber prompt is empty on purpose: its option must still be passed,
// followed by an empty argument. The intent model has a value that no argument may carry.
RecordingProcessingConfiguration rewriteProcessing()
{
    RecordingProcessingConfiguration processing;
    processing.transcriptionPrompt = QStringLiteral("names: Ada");
    processing.transcriberPrompt = QString();
    processing.postProcessingMode = QStringLiteral("always");
    processing.transcriptionLanguage = QStringLiteral("de");
    processing.transcriptionModel = QStringLiteral("tm");
    processing.transcriberModel = QStringLiteral("trm");
    processing.enhancementModel = QStringLiteral("em");
    processing.intentModel = QStringLiteral("secret-intent-model");
    processing.intentDetectionEnabled = true;
    processing.enhanceTriggersJSON = QStringLiteral("[]");
    processing.keywordTransformsJSON = QStringLiteral("{}");
    return processing;
}

TEST(CommandRewriteTest, ArgumentsKeepTheSelectionLastAndPassEveryValueAsItStands)
{
    // The selection comes last, behind "--", because a text such as "-rf" would otherwise read as
    // an option.
    const QStringList rewrite = {
        QStringLiteral("rewrite"), QStringLiteral("--instruction"), QStringLiteral("make it formal"),
        QStringLiteral("--post-processing"), QStringLiteral("always"), QStringLiteral("--language"),
        QStringLiteral("de"), QStringLiteral("--prompt"), QStringLiteral("names: Ada"),
        QStringLiteral("--transcriber-prompt"), QString(), QStringLiteral("--transcription-model"),
        QStringLiteral("tm"), QStringLiteral("--transcriber-model"), QStringLiteral("trm"),
        QStringLiteral("--enhancement-model"), QStringLiteral("em"), QStringLiteral("--enhance-triggers-json"),
        QStringLiteral("[]"), QStringLiteral("--keyword-transforms-json"), QStringLiteral("{}"), QStringLiteral("--"),
        QStringLiteral("-rf"),
    };
    // One command, ten options with a value each, "--" and the selection: 1 + 20 + 1 + 1 = 23. A
    // comma lost between two literals would change the count.
    ASSERT_EQ(rewrite.size(), 23);
    struct Row {
        const char *name;
        std::optional<QString> project;
        QStringList leading;
    };
    // An empty project counts as none, while a given one goes in front of the command with its
    // spaces kept.
    const Row rows[] = {
        {"no project", std::nullopt, {}},
        {"an empty project", QString(), {}},
        {"a project", QStringLiteral(" p-1 "), {QStringLiteral("--project"), QStringLiteral(" p-1 ")}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QStringList arguments
            = rewriteCLIArgs(QStringLiteral("-rf"), QStringLiteral("make it formal"), row.project, rewriteProcessing());
        EXPECT_EQ(arguments, row.leading + rewrite);
        EXPECT_FALSE(arguments.contains(QStringLiteral("secret-intent-model")));
    }
}

// With more than two seconds left, the time-out is the time left, capped at ten seconds; at two
// seconds or less the runner is not called and the deadline text is the output.
TEST(CommandRewriteTest, TheDeadlineBoundsEveryRunAndStartsNoneWithTwoSecondsLeft)
{
    struct Row {
        const char *name;
        double secondsLeft;
        std::optional<double> timeout; // none: nothing runs
        std::optional<double> runnerBudget;
    };
    const Row rows[] = {
        {"exactly two seconds", 2.0, std::nullopt, std::nullopt},
        {"a deadline passed", 0, std::nullopt, std::nullopt},
        {"nine and a half seconds", 9.5, 9.5, 8.5},
        {"a deadline far away", 30, 10, 9},
        {"just over two seconds", 2.5, 2.5, 1.5},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The clock stands still, so the time left is exactly the row's. Both values are in
        // nanoseconds: 9.5 seconds left puts the deadline at 14'500'000'000.
        const quint64 now = 5'000'000'000;
        const CLIRunner::WallClockDeadline deadline{now + quint64(row.secondsLeft * 1e9), [now] { return now; }};
        std::optional<double> passed;
        QStringList passedArguments;
        const std::function<QString()> operation = makeCommandRewriteOperation(
            {QStringLiteral("rewrite")}, QStringLiteral("/home/h"),
            [&](const QStringList &arguments, const QString &home, double timeout) {
                EXPECT_EQ(home, QStringLiteral("/home/h"));
                passedArguments = arguments;
                passed = timeout;
                return QStringLiteral("done");
            },
            deadline);
        const QString output = operation();
        // `passed` stays empty unless the runner was called, so this also proves that nothing ran
        // in the first two rows.
        EXPECT_EQ(passed, row.timeout);
        if (!row.timeout) {
            EXPECT_EQ(output, kRewriteDeadlineText);
            // The output is an ordinary "ERROR:" text, from which parseError takes the sentence
            // after the prefix.
            EXPECT_EQ(CLIRunner::parseError(output, false),
                      QStringLiteral("Command timed out: insufficient time remains to start safely."));
            continue;
        }
        EXPECT_EQ(output, QStringLiteral("done"));
        EXPECT_EQ(passedArguments, QStringList{QStringLiteral("rewrite")});
        // The default runner keeps one second for itself, as time-out and as total budget.
        const std::optional<CLIRunner::RunRequest> request
            = commandCLIRequest(passedArguments, QStringLiteral("/home/h"), *row.timeout);
        ASSERT_EQ(request.has_value(), row.runnerBudget.has_value());
        if (request) {
            // For 30 seconds left the operation passes 10, and the request allows 9.
            EXPECT_DOUBLE_EQ(request->timeout, *row.runnerBudget);
            EXPECT_EQ(request->totalWallClockBudget, row.runnerBudget);
            EXPECT_EQ(request->arguments, passedArguments);
            // The limit travels only as a duration; the request carries no deadline or environment
            // of its own.
            EXPECT_FALSE(request->environment || request->wallClockDeadline || request->environmentProvider);
        }
    }
}

TEST(CommandRewriteTest, TheDefaultRunnerStartsNothingWithTwoSecondsOrLess)
{
    // The default runner applies the two-second limit itself, so it also holds for a caller that
    // does not come through the operation.
    EXPECT_FALSE(commandCLIRequest({}, QString(), 2.0));
    EXPECT_EQ(runCommandCLI({QStringLiteral("rewrite")}, QString(), 2.0), kRewriteDeadlineText);
}

TEST(CommandRewriteTest, TheTargetInFrontIsTheSameTrustedLaunch)
{
    const RunningApplication target{4242, QStringLiteral("org.example.Editor"), ProcessLaunchDate{100}, {}, true, false};
    RunningApplication relaunched = target;
    relaunched.launchDate = ProcessLaunchDate{200};
    RunningApplication other = target;
    // Process and launch date stay the same here; only the missing application id sets this one
    // apart.
    other.bundleIdentifier.reset();
    struct Row {
        const char *name;
        bool trusted;
        std::optional<RunningApplication> frontmost;
        std::optional<ProcessLaunchDate> expected;
        bool launchDateRequired;
        bool inFront;
    };
    // A pinned launch date is compared even where none is required, so the relaunch at 200 fails
    // against 100. Without a pinned date the answer depends on whether one is required; the last
    // row passes although the target's own date differs, so that date is not what is compared.
    const Row rows[] = {
        {"the pinned launch", true, target, ProcessLaunchDate{100}, true, true},
        {"not trusted", false, target, ProcessLaunchDate{100}, true, false},
        {"nothing in front", true, std::nullopt, ProcessLaunchDate{100}, true, false},
        {"another application id", true, other, std::nullopt, false, false},
        {"a relaunch", true, relaunched, ProcessLaunchDate{100}, true, false},
        {"a relaunch without a pinned launch required", true, relaunched, ProcessLaunchDate{100}, false, false},
        {"no pinned launch where one is required", true, target, std::nullopt, true, false},
        {"no pinned launch and none required", true, relaunched, std::nullopt, false, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(rewriteTargetIsFrontmost(row.trusted, row.frontmost, target, row.expected, row.launchDateRequired),
                  row.inFront);
    }
}
}
