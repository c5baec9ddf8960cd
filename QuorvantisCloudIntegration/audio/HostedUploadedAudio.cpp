// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedUploadedAudio.h"

#include <QuorvantisFoundation/Json.h>
#include <QuorvantisFoundation/PresentDocument.h>
#include <QuorvantisFoundation/SecureFiles.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

// Keeps a set of keys as a JSON array of texts. Reading drops duplicates through the set and
// throws at the first element that is not a text, so a partly filled set never reaches the caller.
QSet<QString> HostedUploadedAudio::read(const QString &path)
{
    const std::optional<QByteArray> bytes = readPresentDocument(path, kMaximumFileBytes, [] {
        throw ProductError(QStringLiteral("The list of uploaded audio exceeds this app's limit."));
    });
    QSet<QString> keys;
    if (!bytes)
        return keys;
    for (const QJsonValue &key : json::parseArray(*bytes)) {
        if (!key.isString())
            throw JsonError(QStringLiteral("an uploaded recording is not a text"));
        keys.insert(key.toString());
    }
    return keys;
}

void HostedUploadedAudio::write(const QString &path, const QSet<QString> &keys)
{
    // A QSet has no fixed order, so sorting makes equal sets give equal bytes: b, a and a, b are
    // both written as a, b.
    QStringList sorted(keys.cbegin(), keys.cend());
    std::sort(sorted.begin(), sorted.end());
    ensureDirectoryKeepingMode(QFileInfo(path).path());
    writeAtomically(path, QJsonDocument(QJsonArray::fromStringList(sorted)).toJson(QJsonDocument::Compact));
}
