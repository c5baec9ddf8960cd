// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CLIRunner.h"
#include "CanonicalProject.h"
#include "QuorvantisCLIFailure.h"
#include "Recording.h"
#include "RecordingStats.h"

#include <QList>
#include <QString>

#include <optional>

// The typed client of the companion program. Each command is one companion run (CLIRunner::run,
// 120 s, the default environment): a failure line in its output is thrown as Failure with the
// sentence of the hosted service, anything else is decoded from the last JSON of the wanted type
// that the output holds. Every command blocks its thread for the whole run, so callers run it on
// CLIRunner::runPool(). `services` are the run's (empty: the installed application's).
namespace QuorvantisCLI {
// The current user's home folder from the password database.
QString defaultHome();

CanonicalProject registerProject(const QString &name, const QString &path, const QString &description,
                                 const QString &home, const CLIRunner::RunServices &services = {});

// One page of recordings, of one project when `projectId` is not empty.
QList<Recording> list(qint64 limit, qint64 offset, const std::optional<QString> &projectId, const QString &home,
                      const CLIRunner::RunServices &services = {});

// Every recording, page after page of `pageSize` (bounded to 1…500), each id once. Ends at a page
// that is not full or brings no new id; a failing page fails the whole.
QList<Recording> listAll(qint64 pageSize, const QString &home, const CLIRunner::RunServices &services = {});

Recording show(const QString &id, const QString &home, const CLIRunner::RunServices &services = {});

// The query trimmed; a query of only white space lists the first `limit` recordings instead.
QList<Recording> search(const QString &query, qint64 limit, const QString &home,
                        const CLIRunner::RunServices &services = {});

RecordingStats stats(const QString &home, const CLIRunner::RunServices &services = {});

void deleteRecording(const QString &id, const QString &home, const CLIRunner::RunServices &services = {});
}
