// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlRequest.h"

#include <QuorvantisFoundation/Json.h>

#include <cmath>

namespace {

// Any integer of 64 bits reads; whether it is a version we speak is the envelope check's question.
qint64 requireVersion(const QJsonObject &object)
{
    constexpr double kBound = 9223372036854775808.0;   // 2^63
    const double version = json::requireDouble(object, QStringLiteral("version"));
    if (std::nearbyint(version) != version || version < -kBound || version >= kBound)
        throw JsonError(QStringLiteral("\"version\" is not an integer"));
    return qint64(version);
}

}

QJsonObject ControlRequest::toJson() const
{
    return {
        { QStringLiteral("version"), version },
        { QStringLiteral("id"), id },
        { QStringLiteral("operation"), operation },
        { QStringLiteral("parameters"), ControlValue(parameters).toJson() },
    };
}

ControlRequest ControlRequest::fromJson(const QJsonObject &object)
{
    return {
        .version = requireVersion(object),
        .id = json::requireString(object, QStringLiteral("id")),
        .operation = json::requireString(object, QStringLiteral("operation")),
        .parameters = *ControlValue::fromJson(json::requireObject(object, QStringLiteral("parameters"))).object(),
    };
}

ControlRequest ControlRequest::parse(const QByteArray &text)
{
    // Read through a json::Tree, which keeps a U+FEFF at the start of a text where Qt's reader
    // drops it: an id that begins with one comes back as sent.
    return fromJson(json::rootObject(json::Tree(text)).toJsonObject());
}
