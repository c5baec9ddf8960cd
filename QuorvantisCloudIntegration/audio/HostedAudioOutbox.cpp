// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedAudioOutbox.h"

#include <QuorvantisFoundation/Json.h>
#include <QuorvantisFoundation/PresentDocument.h>
#include <QuorvantisFoundation/SecureFiles.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Turns the upload queue into a JSON array and back. Both directions share these two keys, and
// array order is queue order, so the job at the front when written is at the front when read.
// Reading is all or nothing: one job with an invalid address throws out of read(), and no
// shortened queue is returned.
const QString kId = QStringLiteral("id");
const QString kSource = QStringLiteral("source");

HostedAudioJob jobFrom(const QJsonObject &object)
{
    // Strict parsing refuses a malformed address, where Qt's default tolerant mode would try to
    // repair it.
    const QUrl source(json::requireString(object, kSource), QUrl::StrictMode);
    if (!source.isValid())
        throw JsonError(QStringLiteral("\"%1\" is not an address").arg(kSource));
    return HostedAudioJob{json::requireString(object, kId), source};
}

} // namespace

QList<HostedAudioJob> HostedAudioOutbox::read(const QString &path)
{
    const std::optional<QByteArray> bytes = readPresentDocument(path, kMaximumFileBytes, [] {
        throw ProductError(QStringLiteral("The audio upload queue exceeds this app's limit."));
    });
    QList<HostedAudioJob> jobs;
    if (!bytes)
        return jobs;
    for (const QJsonObject &object : json::requireObjectElements(json::parseArray(*bytes), QStringLiteral("jobs")))
        jobs.append(jobFrom(object));
    return jobs;
}

void HostedAudioOutbox::write(const QString &path, const QList<HostedAudioJob> &jobs)
{
    QJsonArray array;
    // Full encoding keeps the address acceptable to the strict parse in jobFrom(): a space in a
    // file name is written as %20.
    for (const HostedAudioJob &job : jobs)
        array.append(QJsonObject{{kId, job.id}, {kSource, job.source.toString(QUrl::FullyEncoded)}});
    ensureDirectoryKeepingMode(QFileInfo(path).path());
    // A folder that could not be flushed after the rename (AtomicWrite::notYetDurable) still holds
    // the new queue.
    writeAtomically(path, QJsonDocument(array).toJson(QJsonDocument::Compact));
}
