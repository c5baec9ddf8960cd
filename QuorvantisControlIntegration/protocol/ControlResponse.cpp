// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlResponse.h"

#include <QuorvantisFoundation/Json.h>

#include <QJsonDocument>

// Builds the answer to a request and converts it to and from JSON. The two factories keep ok in
// step with the payload: success sets only a result, failure only an error. Reading does not
// enforce that pairing, so code that parses a response must test the payload it needs as well as
// ok.
ControlResponse ControlResponse::success(const QString &id, ControlValue result)
{
    return { .id = id, .ok = true, .result = std::move(result) };
}

ControlResponse ControlResponse::failure(const QString &id, ControlFailure error)
{
    return { .id = id, .ok = false, .error = std::move(error) };
}

QJsonObject ControlResponse::toJson() const
{
    QJsonObject object {
        { QStringLiteral("version"), version },
        { QStringLiteral("id"), id },
        { QStringLiteral("ok"), ok },
    };
    // Tests whether a result was set, not what it holds: a null ControlValue is still written as
    // "result": null, which fromJson reads back as absent.
    if (result)
        object.insert(QStringLiteral("result"), result->toJson());
    if (error)
        object.insert(QStringLiteral("error"), error->toJson());
    return object;
}

QByteArray ControlResponse::serialized() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

ControlResponse ControlResponse::fromJson(const QJsonObject &object)
{
    // A missing key gives an Undefined value here, on which ControlValue::fromJson would throw, so
    // it is tested before the conversion below.
    const QJsonValue result = object.value(QStringLiteral("result"));
    const std::optional<QJsonObject> error = json::optionalObject(object, QStringLiteral("error"));
    const qint64 version = json::requireInteger(object, QStringLiteral("version"));
    return {
        .version = int(version),
        .id = json::requireString(object, QStringLiteral("id")),
        .ok = json::requireBool(object, QStringLiteral("ok")),
        .result = result.isUndefined() || result.isNull() ? std::nullopt : std::optional(ControlValue::fromJson(result)),
        .error = error ? std::optional(ControlFailure::fromJson(*error)) : std::nullopt,
    };
}

ControlResponse ControlResponse::parse(const QByteArray &text)
{
    // As ControlRequest::parse: a text that begins with U+FEFF keeps it.
    return fromJson(json::rootObject(json::Tree(text)).toJsonObject());
}
