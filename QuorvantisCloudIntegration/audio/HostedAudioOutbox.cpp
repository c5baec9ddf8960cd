// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedAudioOutbox.h"

#include <QuorvantisFoundation/Json.h>
#include <QuorvantisFoundation/SecureFiles.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <sys/stat.h>

namespace {

const QString kId = QStringLiteral("id");
const QString kSource = QStringLiteral("source");

HostedAudioJob jobFrom(const QJsonObject &object)
{
    const QUrl source(json::requireString(object, kSource), QUrl::StrictMode);
    if (!source.isValid())
        throw JsonError(QStringLiteral("\"%1\" is not an address").arg(kSource));
    return HostedAudioJob{json::requireString(object, kId), source};
}

} // namespace

QList<HostedAudioJob> HostedAudioOutbox::read(const QString &path)
{
    struct stat status{};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        if (errno == ENOENT)
            return {};
        throw FileError::fromErrno(QStringLiteral("inspect"), path, errno);
    }
    if (S_ISREG(status.st_mode) && status.st_size > kMaximumFileBytes)
        throw ProductError(QStringLiteral("The audio upload queue exceeds this app's limit."));
    QList<HostedAudioJob> jobs;
    for (const QJsonObject &object : json::requireObjectElements(json::parseArray(readCapped(path, kMaximumFileBytes)), QStringLiteral("jobs")))
        jobs.append(jobFrom(object));
    return jobs;
}

void HostedAudioOutbox::write(const QString &path, const QList<HostedAudioJob> &jobs)
{
    QJsonArray array;
    for (const HostedAudioJob &job : jobs)
        array.append(QJsonObject{{kId, job.id}, {kSource, job.source.toString(QUrl::FullyEncoded)}});
    ensureDirectoryKeepingMode(QFileInfo(path).path());
    // A folder that could not be flushed after the rename (AtomicWrite::notYetDurable) still holds
    // the new queue.
    writeAtomically(path, QJsonDocument(array).toJson(QJsonDocument::Compact));
}
