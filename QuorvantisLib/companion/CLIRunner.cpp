// SPDX-License-Identifier: GPL-3.0-or-later
#include "CLIRunner.h"

#include "CompanionCommand.h"
#include "ExecutableRun.h"

#include <QuorvantisLib/configuration/OpenAIAPIKeyStore.h>
#include <QuorvantisLib/configuration/ServiceAPIConfiguration.h>
#include <QuorvantisLib/configuration/StandardPreferences.h>
#include <QuorvantisLib/diagnostics/NativeAppLog.h>
#include <QuorvantisLib/diagnostics/NativeErrorSanitizer.h>

#include <QuorvantisFoundation/WhiteSpace.h>
#include <QuorvantisPlatform/linux/InstalledBundleInfo.h>
#include <QuorvantisPlatform/linux/SecretServiceStore.h>

#include <variant>

namespace CLIRunner {
namespace {
// Runs the companion command as a child process and turns the result into text. run() and
// runForStandardOutput() both go through outcomeOf(), which calls execute() and turns its
// exceptions into failure text; folded() then chooses which output stream to return. One deadline
// spans resolving the command, building the environment and the run itself.
constexpr double terminationGracePeriod = 0.5;
constexpr double forceKillGracePeriod = 1;
constexpr double pipeDrainTimeout = 2;

// A run's output, or the failure text of an error that ended it first.
using Outcome = std::variant<ProcessOutput, QString>;

// The result is a plain string, so this prefix is what marks a failure for the caller.
QString failure(const QString &reason)
{
    return QStringLiteral("ERROR: ") + NativeErrorSanitizer::sanitize(reason);
}

// A provider in the request replaces everything below, including the PATH and the stored keys.
QProcessEnvironment defaultEnvironment(const RunRequest &request)
{
    if (request.environmentProvider)
        return request.environmentProvider();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Replaces the inherited PATH instead of extending it, so the child sees only these folders,
    // the one under the home folder first.
    environment.insert(QStringLiteral("PATH"),
                       request.home + QStringLiteral("/.bun/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin"));
    const std::shared_ptr<PreferencesSuite> preferences
        = request.services.preferences ? request.services.preferences : standardPreferences();
    static SecretServiceStore keyring;
    SecretStore &secrets = request.services.secrets ? *request.services.secrets : keyring;
    // Each step builds on the environment the previous one returned, so the order decides which
    // value stays if both set the same variable.
    environment = OpenAIAPIKeyStore::childEnvironment(environment, request.home, *preferences, secrets);
    return ServiceAPIConfiguration::childEnvironment(environment, *preferences, secrets);
}

ProcessOutput execute(const RunRequest &request)
{
    const std::optional<WallClockDeadline> deadline
        = budgetDeadline(request.totalWallClockBudget, request.wallClockDeadline);
    // Checked again after each of the two preparation steps, so time used up there is noticed
    // before a process is started.
    checkRemainingBudget(deadline);
    const Command command = resolveCommand(request.home, bundleOf(request.services));
    const QStringList arguments = command.arguments + request.arguments;
    checkRemainingBudget(deadline);
    // An environment given in the request wins over both the provider and the default.
    const QProcessEnvironment environment = request.environment ? *request.environment : defaultEnvironment(request);
    checkRemainingBudget(deadline);
    return runExecutable({
        .executable = command.executable,
        .arguments = arguments,
        .environment = environment,
        .executionTimeout = request.timeout,
        .terminationGracePeriod = terminationGracePeriod,
        .forceKillGracePeriod = forceKillGracePeriod,
        .pipeDrainTimeout = pipeDrainTimeout,
        .totalWallClockBudget = request.totalWallClockBudget,
        .wallClockDeadline = deadline,
    });
}

Outcome outcomeOf(const RunRequest &request)
{
    try {
        return execute(request);
    } catch (const UserFacingError &error) {
        return failure(error.description());
    } catch (const std::exception &error) {
        return failure(QString::fromLocal8Bit(error.what()));
    }
}

// On status 0 standard output is returned unchanged, with sanitized standard error standing in
// when it is empty. Any other status prefers standard error: exit 1 with only standard output
// gives "ERROR: " and that output, trimmed and sanitized.
QString folded(const ProcessOutput &output)
{
    if (output.status == 0) {
        return output.standardOutput.isEmpty() ? NativeErrorSanitizer::sanitize(output.standardError)
                                               : output.standardOutput;
    }
    const QString &reason = output.standardError.isEmpty() ? output.standardOutput : output.standardError;
    return failure(trimmedOfUnicodeWhiteSpace(reason));
}
}

// Returns a reference, so the fallback is static and a bundle passed in must outlive its use.
const BundleInfo &bundleOf(const RunServices &services)
{
    static const InstalledBundleInfo installed;
    return services.bundle ? *services.bundle : installed;
}

QString run(const RunRequest &request)
{
    const Outcome outcome = outcomeOf(request);
    if (const QString *failed = std::get_if<QString>(&outcome))
        return *failed;
    return folded(std::get<ProcessOutput>(outcome));
}

// Differs from run() when the command exits 0 with empty standard output: the caller gets an empty
// string, and standard error goes to the log instead of being taken for the result.
QString runForStandardOutput(const RunRequest &request)
{
    const Outcome outcome = outcomeOf(request);
    if (const QString *failed = std::get_if<QString>(&outcome))
        return *failed;
    const ProcessOutput &output = std::get<ProcessOutput>(outcome);
    if (output.status != 0 || !output.standardOutput.isEmpty())
        return folded(output);
    // The log redacts the line itself.
    if (!output.standardError.isEmpty()) {
        NativeAppLog::write(QStringLiteral("companion run exited 0 without standard output; standard error: ")
                                + output.standardError,
                            request.home);
    }
    return {};
}

// Created on the first call and shared by later ones; C++ makes this initialisation safe when
// threads race for it.
BlockingPool &runPool()
{
    static BlockingPool pool(QStringLiteral("quorvantis.companion-runs"), 8);
    return pool;
}
}
