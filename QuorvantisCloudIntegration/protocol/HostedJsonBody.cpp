// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedJsonBody.h"

#include <QuorvantisFoundation/Json.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <QJsonDocument>
#include <QJsonParseError>

// Parses an answer and keeps two failures apart: broken JSON carries Qt's parse message, while
// well-formed JSON of another shape, such as [], carries the caller's sentence.
QJsonObject hostedJsonObject(const QByteArray &body, const QString &notAnObject)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw JsonError(error.errorString());
    if (!document.isObject())
        throw ProductError(notAnObject);
    return document.object();
}
