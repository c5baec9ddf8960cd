// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommandRewrite.h"

#include <QuorvantisLib/companion/ExecutionError.h>

#include <QuorvantisFoundation/ErrorDescription.h>

#include <algorithm>

namespace {
// Takes the same "ERROR: " form as a failed CommandCLI run, so a caller handles a spent deadline
// like any other failure.
QString deadlineExhaustedOutput()
{
    return QStringLiteral("ERROR: ") + errorDescription(CLIRunner::ExecutionError::deadlineExhausted());
}
}

QStringList rewriteCLIArgs(const QString &selectedText, const QString &instruction,
                           const std::optional<QString> &activeProjectId,
                           const RecordingProcessingConfiguration &processing)
{
    QStringList arguments;
    if (activeProjectId && !activeProjectId->isEmpty())
        arguments << QStringLiteral("--project") << *activeProjectId;
    // Unlike the project, these settings are passed even when empty: an empty string is still an
    // argument of its own, so each option keeps its value and the pairs do not shift.
    arguments << QStringLiteral("rewrite") << QStringLiteral("--instruction") << instruction
              << QStringLiteral("--post-processing") << processing.postProcessingMode << QStringLiteral("--language")
              << processing.transcriptionLanguage << QStringLiteral("--prompt") << processing.transcriptionPrompt
              << QStringLiteral("--transcriber-prompt") << processing.transcriberPrompt
              << QStringLiteral("--transcription-model") << processing.transcriptionModel
              << QStringLiteral("--transcriber-model") << processing.transcriberModel
              << QStringLiteral("--enhancement-model") << processing.enhancementModel
              << QStringLiteral("--enhance-triggers-json") << processing.enhanceTriggersJSON
              << QStringLiteral("--keyword-transforms-json") << processing.keywordTransformsJSON << QStringLiteral("--")
              << selectedText;
    return arguments;
}

std::function<QString()> makeCommandRewriteOperation(QStringList args, QString home, CommandCLI runCLI,
                                                     CLIRunner::WallClockDeadline deadline)
{
    // The deadline is read when the work runs, not when it is made, so time spent waiting for a
    // thread counts against the rewrite.
    return [args = std::move(args), home = std::move(home), runCLI = std::move(runCLI), deadline = std::move(deadline)] {
        // With 14 s left the run gets 10, with 6.5 s left it gets 6.5, and with exactly 2 s left
        // it is not started.
        const double timeout = std::min(deadline.remainingSeconds(), CommandRewrite::kDeadlineSeconds);
        if (timeout <= CommandRewrite::kMinimumStartSeconds)
            return deadlineExhaustedOutput();
        return runCLI(args, home, timeout);
    };
}

std::optional<CLIRunner::RunRequest> commandCLIRequest(const QStringList &arguments, const QString &home,
                                                       double timeout)
{
    // A time-out of 10 gives the runner 9 s; a time-out of 2 leaves 1 and is refused. Work from
    // makeCommandRewriteOperation passes more than 2 and so gets through; the check matters to
    // callers that choose their own time-out.
    const double budget = timeout - CommandRewrite::kRunnerReserveSeconds;
    if (budget <= 1)
        return std::nullopt;
    return CLIRunner::RunRequest{.arguments = arguments, .home = home, .timeout = budget, .totalWallClockBudget = budget};
}

QString runCommandCLI(const QStringList &arguments, const QString &home, double timeout)
{
    const std::optional<CLIRunner::RunRequest> request = commandCLIRequest(arguments, home, timeout);
    return request ? CLIRunner::runForStandardOutput(*request) : deadlineExhaustedOutput();
}

bool rewriteTargetIsFrontmost(bool trusted, const std::optional<RunningApplication> &frontmost,
                              const RunningApplication &target,
                              const std::optional<ProcessLaunchDate> &expectedLaunchDate, bool launchDateRequired)
{
    // The process id alone is not enough, since the system can give the id of an ended process to
    // another application.
    if (!trusted || !frontmost || frontmost->pid != target.pid || frontmost->bundleIdentifier != target.bundleIdentifier)
        return false;
    // With no pinned launch there is nothing to compare: the matching process and application id
    // suffice, unless the caller demands a pinned launch, in which case the target is refused.
    if (!expectedLaunchDate)
        return !launchDateRequired;
    // Tells a relaunch of the same application apart, even if it was given the old process id.
    return frontmost->launchDate == expectedLaunchDate;
}
