// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RecordingStartContext.h"

#include <QuorvantisLib/companion/CLIRunner.h>

#include <QuorvantisPlatform/RunningApplication.h>

#include <QStringList>

#include <functional>
#include <optional>

// The companion's "rewrite" of a selected text: its arguments, its time limits and its run.
namespace CommandRewrite {
// The whole of a rewrite, from the moment its operation is made.
constexpr double kDeadlineSeconds = 10;
// Time a run must have left to start at all; the runner keeps one more second for itself.
constexpr double kMinimumStartSeconds = 2;
constexpr double kRunnerReserveSeconds = 1;
}

// Runs the companion with `arguments` in `home` for at most `timeout` seconds and returns its
// output, or "ERROR: " and the reason. Callable from any thread; blocks it.
using CommandCLI = std::function<QString(const QStringList &arguments, const QString &home, double timeout)>;

// "--project" and the project when there is one, then "rewrite", the instruction, the processing
// settings as they stand, "--" and the selected text last, so that a selection beginning with "-"
// is never read as an option.
QStringList rewriteCLIArgs(const QString &selectedText, const QString &instruction,
                           const std::optional<QString> &activeProjectId,
                           const RecordingProcessingConfiguration &processingConfiguration);

// One rewrite's blocking work: `runCLI` with at most 10 s, and never more than the deadline
// leaves; nothing runs, and the deadline's error is the output, when 2 s or less are left. The
// returned work keeps its own copies and may run on any thread.
std::function<QString()> makeCommandRewriteOperation(QStringList args, QString home, CommandCLI runCLI,
                                                     CLIRunner::WallClockDeadline deadline);

// The run the default CommandCLI makes: the time-out less the runner's reserve, as time-out and as
// total budget; none when 1 s or less would be left.
std::optional<CLIRunner::RunRequest> commandCLIRequest(const QStringList &arguments, const QString &home,
                                                       double timeout);
// The default CommandCLI: the companion's standard output, so that a warning it printed on
// standard error is never taken for the rewritten text.
QString runCommandCLI(const QStringList &arguments, const QString &home, double timeout);

// Whether the application in front is the rewrite's target: trusted, the same process and
// application id and, when the capture pinned its launch, the same launch. `launchDateRequired`
// (a capture's own target) asks for a pinned launch.
bool rewriteTargetIsFrontmost(bool trusted, const std::optional<RunningApplication> &frontmost,
                              const RunningApplication &target,
                              const std::optional<ProcessLaunchDate> &expectedLaunchDate, bool launchDateRequired);
