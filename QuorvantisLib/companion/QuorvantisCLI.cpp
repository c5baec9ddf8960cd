// SPDX-License-Identifier: GPL-3.0-or-later
#include "QuorvantisCLI.h"

#include "CompanionDecoding.h"
#include "CompanionOutput.h"

#include <QuorvantisFoundation/FilePaths.h>
#include <QuorvantisFoundation/WhiteSpace.h>

#include <QSet>

#include <algorithm>

namespace QuorvantisCLI {
namespace {
// Turns each typed call into the argument list of one companion run and its output into values.
// Commands with a result pass through runAndDecode, which calls runCommand first, so a reported
// failure is thrown before anything is decoded; deletion stops at runCommand. Listing everything
// and searching for blank text both build on list and share its arguments and failures. Nothing is
// kept between calls.
constexpr qint64 kLargestPage = 500;

// The output of one run that did not report a failure.
QString runCommand(const QStringList &arguments, const QString &home, const CLIRunner::RunServices &services)
{
    const QString output = CLIRunner::run({ .arguments = arguments, .home = home, .services = services });
    if (std::optional<QString> message = CLIRunner::parseError(output, true))
        throw Failure(*message);
    return output;
}

template<typename Value>
Value runAndDecode(const QStringList &arguments, const QString &home, const CLIRunner::RunServices &services)
{
    return decode<Value>(runCommand(arguments, home, services), home);
}
}

QString defaultHome()
{
    return userHomeDirectory();
}

CanonicalProject registerProject(const QString &name, const QString &path, const QString &description,
                                 const QString &home, const CLIRunner::RunServices &services)
{
    return runAndDecode<CanonicalProject>({ QStringLiteral("--json"), QStringLiteral("project"), QStringLiteral("register"),
                                            QStringLiteral("--name"), name, QStringLiteral("--path"), path,
                                            QStringLiteral("--description"), description },
                                          home, services);
}

QList<Recording> list(qint64 limit, qint64 offset, const std::optional<QString> &projectId, const QString &home,
                      const CLIRunner::RunServices &services)
{
    // The project filter stands before the subcommand and the paging options after it: limit 50,
    // offset 100 and project "p1" give `--json --project p1 list -n 50 --offset 100`. An empty
    // project id counts as no filter.
    QStringList arguments { QStringLiteral("--json") };
    if (projectId && !projectId->isEmpty())
        arguments << QStringLiteral("--project") << *projectId;
    arguments << QStringLiteral("list") << QStringLiteral("-n") << QString::number(limit) << QStringLiteral("--offset")
              << QString::number(offset);
    return runAndDecode<QList<Recording>>(arguments, home, services);
}

QList<Recording> listAll(qint64 pageSize, const QString &home, const CLIRunner::RunServices &services)
{
    // The lower bound keeps the offset moving: a size of 0 becomes 1, while 2000 becomes 500. The
    // full-page test below must use this bounded size, not the caller's.
    const qint64 size = std::clamp<qint64>(pageSize, 1, kLargestPage);
    QSet<QString> seen;
    QList<Recording> recordings;
    // Each page is a separate run, so the store may change in between and a recording may turn up
    // twice. With size 2, pages [a, b], [b, c], [d] give a, b, c, d and end at the third, which is
    // not full.
    for (qint64 offset = 0;; offset += size) {
        const QList<Recording> page = list(size, offset, std::nullopt, home, services);
        bool brought = false;
        for (const Recording &recording : page) {
            // Ids compare by canonical equivalence.
            const QString id = recording.id.normalized(QString::NormalizationForm_D);
            if (seen.contains(id))
                continue;
            seen.insert(id);
            recordings.append(recording);
            brought = true;
        }
        // Without the second test, a companion that kept answering with the same full page would
        // hold this loop forever.
        if (page.size() != size || !brought)
            return recordings;
    }
}

Recording show(const QString &id, const QString &home, const CLIRunner::RunServices &services)
{
    return runAndDecode<Recording>({ QStringLiteral("--json"), QStringLiteral("show"), id }, home, services);
}

QList<Recording> search(const QString &query, qint64 limit, const QString &home, const CLIRunner::RunServices &services)
{
    const QString trimmed = trimmedOfUnicodeWhiteSpace(query);
    if (trimmed.isEmpty())
        return list(limit, 0, std::nullopt, home, services);
    return runAndDecode<QList<Recording>>(
        { QStringLiteral("--json"), QStringLiteral("search"), trimmed, QStringLiteral("-n"), QString::number(limit) },
        home, services);
}

RecordingStats stats(const QString &home, const CLIRunner::RunServices &services)
{
    return runAndDecode<RecordingStats>({ QStringLiteral("--json"), QStringLiteral("stats") }, home, services);
}

void deleteRecording(const QString &id, const QString &home, const CLIRunner::RunServices &services)
{
    // There is no result to decode, so the output serves only for the failure check.
    runCommand({ QStringLiteral("delete"), id }, home, services);
}
}
