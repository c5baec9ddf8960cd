// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/JsonTree.h>
#include <QuorvantisFoundation/RawValues.h>
#include <QuorvantisFoundation/ReferenceDate.h>
#include <QuorvantisFoundation/UserFacingError.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <QUuid>

#include <optional>

// A JSON document that does not have the shape a reader requires.
class JsonError : public UserFacingError {
public:
    explicit JsonError(const QString &detail);
};

// Strict readers of typed fields: a field of the wrong type is an error, never a silent default.
// The `optional…` readers accept a missing field or null; the `require…` readers do not. The
// readers a large document needs also read a json::Tree, by the same rules.
namespace json {

QJsonObject parseObject(const QByteArray &bytes);
QJsonArray parseArray(const QByteArray &bytes);
// The root of a parsed document that must be an object.
TreeObject rootObject(const Tree &tree);

QString requireString(const QJsonObject &object, const QString &key);
QString requireString(const TreeObject &object, const QString &key);
std::optional<QString> optionalString(const QJsonObject &object, const QString &key);
std::optional<QString> optionalString(const TreeObject &object, const QString &key);

bool requireBool(const QJsonObject &object, const QString &key);
bool requireBool(const TreeObject &object, const QString &key);
std::optional<bool> optionalBool(const QJsonObject &object, const QString &key);

// Whole numbers only, within the exact range of a double (±2^53).
qint64 requireInteger(const QJsonObject &object, const QString &key);
std::optional<qint64> optionalInteger(const QJsonObject &object, const QString &key);

double requireDouble(const QJsonObject &object, const QString &key);
double requireDouble(const TreeObject &object, const QString &key);
std::optional<double> optionalDouble(const QJsonObject &object, const QString &key);
std::optional<double> optionalDouble(const TreeObject &object, const QString &key);

QJsonObject requireObject(const QJsonObject &object, const QString &key);
std::optional<QJsonObject> optionalObject(const QJsonObject &object, const QString &key);
QJsonArray requireArray(const QJsonObject &object, const QString &key);
TreeArray requireArray(const TreeObject &object, const QString &key);
std::optional<QJsonArray> optionalArray(const QJsonObject &object, const QString &key);
std::optional<TreeArray> optionalArray(const TreeObject &object, const QString &key);

// The elements of a list, each of which must be an object or, for the second, a text.
QList<QJsonObject> requireObjectElements(const QJsonArray &array, const QString &key);
QList<TreeObject> requireObjectElements(const TreeArray &array, const QString &key);
QStringList requireStringElements(const QJsonArray &array, const QString &key);
QStringList requireStringElements(const TreeArray &array, const QString &key);

// Canonical UUID text; internet date-time with or without fractional seconds.
QUuid requireUuid(const QJsonObject &object, const QString &key);
QUuid requireUuid(const TreeObject &object, const QString &key);
std::optional<QUuid> optionalUuid(const QJsonObject &object, const QString &key);
std::optional<QUuid> optionalUuid(const TreeObject &object, const QString &key);
QDateTime requireDate(const QJsonObject &object, const QString &key);

// The stored documents' date form: a finite number of seconds since 2001-01-01T00:00:00Z, read
// back to exactly the stored number. Writing a date that is not finite is refused.
ReferenceDate requireReferenceDate(const QJsonObject &object, const QString &key);
ReferenceDate requireReferenceDate(const TreeObject &object, const QString &key);
std::optional<ReferenceDate> optionalReferenceDate(const QJsonObject &object, const QString &key);
QJsonValue referenceDateValue(ReferenceDate date);
double referenceDateNumber(ReferenceDate date);

// A number to write. Qt would write NaN and the infinities as null, so they are refused here,
// before anything is written.
QJsonValue numberValue(double number, const QString &key);
double finiteNumber(double number, const QString &key);

// An enumeration stored as the raw text of its case: a text that names no case is an error.
template<typename Object, typename Value, std::size_t count>
Value requireCase(const Object &object, const QString &key, const RawValueTable<Value, count> &table)
{
    const QString text = requireString(object, key);
    const std::optional<Value> value = valueOfRaw(table, text);
    if (!value)
        throw JsonError(QStringLiteral("\"%1\" holds the unknown value \"%2\"").arg(key, text));
    return *value;
}

template<typename Object, typename Value, std::size_t count>
std::optional<Value> optionalCase(const Object &object, const QString &key, const RawValueTable<Value, count> &table)
{
    const auto value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return requireCase(object, key, table);
}

}
