// SPDX-License-Identifier: GPL-3.0-or-later
#include "PackagedCompanionProbe.h"

#include "CompanionCommand.h"
#include "CompanionDecoding.h"
#include "CompanionOutput.h"
#include "QuorvantisCLIFailure.h"

#include <QuorvantisFoundation/CanonicalEquivalence.h>
#include <QuorvantisFoundation/Json.h>
#include <QuorvantisFoundation/WhiteSpace.h>

#include <QCoreApplication>

namespace QuorvantisCLI {
namespace {
// What the companion answers a saved text with, as far as the self-check reads it.
struct SavedRecording {
    // The one value the self-check compares; read() below takes it from the "raw_text" member of
    // the answer.
    QString rawText;
};

// Each constant is both what a request sends and what its answer is compared with, so the two
// cannot drift apart.
const QString kContractName = QStringLiteral("Activated Helper Contract");
const QString kContractText = QStringLiteral("Activated helper contract");
}

// A specialization has to stand in a namespace that encloses its template, so the unnamed
// namespace is closed before it and opened again after it.
template<>
struct Decodable<SavedRecording> {
    static QString typeName() { return QStringLiteral("SavedRecording"); }
    static SavedRecording read(const QByteArray &json)
    {
        return { json::requireString(json::parseObject(json), QStringLiteral("raw_text")) };
    }
};

namespace {
QProcessEnvironment isolatedEnvironment(const QString &home)
{
    // A default-constructed environment is empty and inherits nothing, so the child sees only the
    // four variables inserted here.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin"));
    environment.insert(QStringLiteral("TAVRO_QUORVANTIS_CLIENT_STORE"), QStringLiteral("sqlite"));
    // Keeps the project and the text that the check creates under the given home: a home of
    // /tmp/check gives /tmp/check/quorvantis.db.
    environment.insert(QStringLiteral("TAVRO_QUORVANTIS_DB_PATH"), home + QStringLiteral("/quorvantis.db"));
    return environment;
}

bool isPackagedHelper(const CLIRunner::Command &command, const BundleInfo &bundle)
{
    const std::optional<QString> helpers = bundle.helperDirectory();
    // False when the bundle has no helper directory, and also when the right executable comes with
    // arguments of its own.
    return helpers && command.executable == *helpers + QStringLiteral("/quorvantis") && command.arguments.isEmpty();
}
}

PackagedCompanionProbe probePackagedCompanion(const QString &home, const CLIRunner::RunServices &services)
{
    const CLIRunner::Command command = CLIRunner::resolveCommand(home, CLIRunner::bundleOf(services));
    // Comes before the first run, so a wrong choice of executable ends the check with nothing
    // registered or saved.
    if (!isPackagedHelper(command, CLIRunner::bundleOf(services)))
        throw Failure(QStringLiteral("Packaged companion resolver did not select the embedded helper"));
    const auto run = [&](const QStringList &arguments) {
        return CLIRunner::run({ .arguments = arguments, .home = home, .environment = isolatedEnvironment(home),
                                .services = services });
    };

    const QString version = trimmedOfUnicodeWhiteSpace(run({ QStringLiteral("--version") }));
    // Tested before the version is compared, so that a message found in the output is thrown
    // instead of the less telling mismatch.
    if (std::optional<QString> message = CLIRunner::parseError(version, false))
        throw Failure(*message);
    const QString applicationVersion = QCoreApplication::applicationVersion();
    // Two empty versions would compare as equal, so emptiness is refused first. The application
    // must have set its version before the probe is called.
    if (version.isEmpty() || applicationVersion.isEmpty() || !canonicallyEqual(version, applicationVersion))
        throw Failure(QStringLiteral("Packaged companion version does not match the app"));

    const CanonicalProject project = decode<CanonicalProject>(
        run({ QStringLiteral("--json"), QStringLiteral("project"), QStringLiteral("register"), QStringLiteral("--name"),
              kContractName, QStringLiteral("--path"), QStringLiteral("quorvantis-app://install/activated-helper-contract"),
              QStringLiteral("--description"), QStringLiteral("Installed app resolver verification") }),
        home);
    if (!canonicallyEqual(project.name, kContractName))
        throw Failure(QStringLiteral("Packaged companion project capability failed"));

    // Post-processing is switched off in the request because the check below expects the text back
    // as it was sent.
    const SavedRecording saved = decode<SavedRecording>(
        run({ QStringLiteral("--json"), QStringLiteral("save-text"), kContractText, QStringLiteral("--source"),
              QStringLiteral("native_install_contract"), QStringLiteral("--post-processing"), QStringLiteral("off") }),
        home);
    if (!canonicallyEqual(saved.rawText, kContractText))
        throw Failure(QStringLiteral("Packaged companion recording capability failed"));

    return { command.executable, version };
}
}
