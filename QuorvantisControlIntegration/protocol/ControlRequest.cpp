// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlRequest.h"

#include <QuorvantisFoundation/Json.h>

#include <cmath>
#include <limits>

namespace {

int requireVersion(const QJsonObject &object)
{
    const double version = json::requireDouble(object, QStringLiteral("version"));
    if (std::nearbyint(version) != version || version < std::numeric_limits<int>::min()
        || version > std::numeric_limits<int>::max())
        throw JsonError(QStringLiteral("\"version\" is not an integer"));
    return int(version);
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
    return fromJson(json::parseObject(text));
}
