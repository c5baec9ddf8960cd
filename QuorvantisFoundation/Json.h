// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/ReferenceDate.h>
#include <QuorvantisFoundation/UserFacingError.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>

#include <optional>

// A JSON document that does not have the shape a reader requires.
class JsonError : public UserFacingError {
public:
    explicit JsonError(const QString &detail);
};

// Strict readers of typed fields: a field of the wrong type is an error, never a silent default.
// The `optional…` readers accept a missing field or null; the `require…` readers do not.
namespace json {

QJsonObject parseObject(const QByteArray &bytes);
QJsonArray parseArray(const QByteArray &bytes);

QString requireString(const QJsonObject &object, const QString &key);
std::optional<QString> optionalString(const QJsonObject &object, const QString &key);

bool requireBool(const QJsonObject &object, const QString &key);
std::optional<bool> optionalBool(const QJsonObject &object, const QString &key);

// Whole numbers only, within the exact range of a double (±2^53).
qint64 requireInteger(const QJsonObject &object, const QString &key);
std::optional<qint64> optionalInteger(const QJsonObject &object, const QString &key);

double requireDouble(const QJsonObject &object, const QString &key);
std::optional<double> optionalDouble(const QJsonObject &object, const QString &key);

QJsonObject requireObject(const QJsonObject &object, const QString &key);
QJsonArray requireArray(const QJsonObject &object, const QString &key);

// Canonical UUID text; internet date-time with or without fractional seconds.
QUuid requireUuid(const QJsonObject &object, const QString &key);
QDateTime requireDate(const QJsonObject &object, const QString &key);

// The stored documents' date form: a finite number of seconds since 2001-01-01T00:00:00Z, read
// back to exactly the stored number. Writing a date that is not finite is refused.
ReferenceDate requireReferenceDate(const QJsonObject &object, const QString &key);
std::optional<ReferenceDate> optionalReferenceDate(const QJsonObject &object, const QString &key);
QJsonValue referenceDateValue(ReferenceDate date);

}
