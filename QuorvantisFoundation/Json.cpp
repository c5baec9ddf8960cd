// SPDX-License-Identifier: GPL-3.0-or-later
#include "Json.h"

#include "Iso8601.h"
#include "Uuid.h"

#include <QJsonDocument>

#include <cmath>

JsonError::JsonError(const QString &detail)
    : UserFacingError(QStringLiteral("The data is not valid: %1.").arg(detail), QStringLiteral("invalid_json"))
{
}

namespace json {
namespace {

QJsonDocument parseDocument(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw JsonError(error.errorString());
    return document;
}

QJsonValue present(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        throw JsonError(QStringLiteral("\"%1\" is missing").arg(key));
    return value;
}

JsonError wrongType(const QString &key, const char *expected)
{
    return JsonError(QStringLiteral("\"%1\" is not %2").arg(key, QLatin1String(expected)));
}

template<typename Reader>
auto optional(const QJsonObject &object, const QString &key, Reader reader)
    -> std::optional<decltype(reader(object, key))>
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return reader(object, key);
}

}

QJsonObject parseObject(const QByteArray &bytes)
{
    const QJsonDocument document = parseDocument(bytes);
    if (!document.isObject())
        throw JsonError(QStringLiteral("an object was expected"));
    return document.object();
}

QJsonArray parseArray(const QByteArray &bytes)
{
    const QJsonDocument document = parseDocument(bytes);
    if (!document.isArray())
        throw JsonError(QStringLiteral("an array was expected"));
    return document.array();
}

QString requireString(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = present(object, key);
    if (!value.isString())
        throw wrongType(key, "a text");
    return value.toString();
}

std::optional<QString> optionalString(const QJsonObject &object, const QString &key)
{
    return optional(object, key, requireString);
}

bool requireBool(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = present(object, key);
    if (!value.isBool())
        throw wrongType(key, "true or false");
    return value.toBool();
}

std::optional<bool> optionalBool(const QJsonObject &object, const QString &key)
{
    return optional(object, key, requireBool);
}

qint64 requireInteger(const QJsonObject &object, const QString &key)
{
    constexpr double kExactLimit = 9007199254740992.0;   // 2^53
    const QJsonValue value = present(object, key);
    const double number = value.toDouble();
    if (!value.isDouble() || std::trunc(number) != number || std::fabs(number) > kExactLimit)
        throw wrongType(key, "a whole number");
    return qint64(number);
}

std::optional<qint64> optionalInteger(const QJsonObject &object, const QString &key)
{
    return optional(object, key, requireInteger);
}

double requireDouble(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = present(object, key);
    if (!value.isDouble())
        throw wrongType(key, "a number");
    return value.toDouble();
}

std::optional<double> optionalDouble(const QJsonObject &object, const QString &key)
{
    return optional(object, key, requireDouble);
}

QJsonObject requireObject(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = present(object, key);
    if (!value.isObject())
        throw wrongType(key, "an object");
    return value.toObject();
}

std::optional<QJsonObject> optionalObject(const QJsonObject &object, const QString &key)
{
    return optional(object, key, requireObject);
}

QJsonArray requireArray(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = present(object, key);
    if (!value.isArray())
        throw wrongType(key, "a list");
    return value.toArray();
}

std::optional<QJsonArray> optionalArray(const QJsonObject &object, const QString &key)
{
    return optional(object, key, requireArray);
}

QList<QJsonObject> requireObjectElements(const QJsonArray &array, const QString &key)
{
    QList<QJsonObject> objects;
    objects.reserve(array.size());
    for (const QJsonValue &element : array) {
        if (!element.isObject())
            throw wrongType(key, "a list of objects");
        objects.append(element.toObject());
    }
    return objects;
}

QStringList requireStringElements(const QJsonArray &array, const QString &key)
{
    QStringList texts;
    texts.reserve(array.size());
    for (const QJsonValue &element : array) {
        if (!element.isString())
            throw wrongType(key, "a list of texts");
        texts.append(element.toString());
    }
    return texts;
}

QUuid requireUuid(const QJsonObject &object, const QString &key)
{
    const std::optional<QUuid> uuid = parseUuid(requireString(object, key));
    if (!uuid)
        throw wrongType(key, "an identifier");
    return *uuid;
}

std::optional<QUuid> optionalUuid(const QJsonObject &object, const QString &key)
{
    return optional(object, key, requireUuid);
}

QDateTime requireDate(const QJsonObject &object, const QString &key)
{
    const QString text = requireString(object, key);
    std::optional<QDateTime> date = parseIso8601(text, FractionalSeconds::With);
    if (!date)
        date = parseIso8601(text, FractionalSeconds::Without);
    if (!date)
        throw wrongType(key, "a date");
    return *date;
}

ReferenceDate requireReferenceDate(const QJsonObject &object, const QString &key)
{
    const double seconds = requireDouble(object, key);
    if (!std::isfinite(seconds))
        throw wrongType(key, "a date");
    return {seconds};
}

std::optional<ReferenceDate> optionalReferenceDate(const QJsonObject &object, const QString &key)
{
    return optional(object, key, requireReferenceDate);
}

QJsonValue referenceDateValue(ReferenceDate date)
{
    if (!std::isfinite(date.secondsSinceReferenceDate))
        throw JsonError(QStringLiteral("a date is not a finite number"));
    return date.secondsSinceReferenceDate;
}

QJsonValue numberValue(double number, const QString &key)
{
    if (!std::isfinite(number))
        throw JsonError(QStringLiteral("\"%1\" is not a finite number").arg(key));
    return number;
}

}
