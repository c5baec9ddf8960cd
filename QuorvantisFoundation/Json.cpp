// SPDX-License-Identifier: GPL-3.0-or-later
#include "Json.h"
#include "JsonNumber.h"

#include "Iso8601.h"
#include "JsonTree.h"
#include "Uuid.h"

#include <QJsonDocument>

#include <cmath>

// Reads typed values out of JSON held as a QJsonObject or as a TreeObject, and refuses non-finite
// numbers before they are written. Shared templates do most of the work for both forms: a reader
// looks the key up through present(), tests the kind of value and converts it, and the public
// functions pick the instance. The optional functions wrap the same readers, so they differ from
// the required ones only for a missing or null key. Bad data is reported as a JsonError whose
// detail completes one sentence, as in: The data is not valid: "age" is not a number.
JsonError::JsonError(const QString &detail)
    : UserFacingError(QStringLiteral("The data is not valid: %1.").arg(detail), QStringLiteral("invalid_json"))
{
}

namespace json {
namespace {

// Shared by parseObject and rootObject, so both forms of JSON fail with the same words.
const QString kObjectExpected = QStringLiteral("an object was expected");

QJsonDocument parseDocument(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw JsonError(error.errorString());
    return document;
}

// An explicit null counts as missing, just like an absent key. An empty text, 0 or false is
// present and goes on to the reader's own test.
template<typename Object>
auto present(const Object &object, const QString &key)
{
    const auto value = object.value(key);
    if (value.isUndefined() || value.isNull())
        throw JsonError(QStringLiteral("\"%1\" is missing").arg(key));
    return value;
}

// Returns the error for the caller to throw. Both arguments go into one arg() call, so a key that
// itself contains "%2" is not filled in a second time.
JsonError wrongType(const QString &key, const char *expected)
{
    return JsonError(QStringLiteral("\"%1\" is not %2").arg(key, QLatin1String(expected)));
}

// Only a missing or null value gives nullopt; a value of the wrong kind still throws from the
// reader. With stringIn, {"a": null} gives nullopt and {"a": 5} throws. The reader looks the key
// up again, because it takes the object and key, not the value. Its return type decides what the
// optional holds.
template<typename Object, typename Reader>
auto optional(const Object &object, const QString &key, Reader reader)
    -> std::optional<decltype(reader(object, key))>
{
    const auto value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return reader(object, key);
}


// The readers that QJsonObject and TreeObject share.
template<typename Object>
QString stringIn(const Object &object, const QString &key)
{
    const auto value = present(object, key);
    if (!value.isString())
        throw wrongType(key, "a text");
    return value.toString();
}

// Nothing is converted: 1 or "true" is refused, not taken as true.
template<typename Object>
bool boolIn(const Object &object, const QString &key)
{
    const auto value = present(object, key);
    if (!value.isBool())
        throw wrongType(key, "true or false");
    return value.toBool();
}

template<typename Object>
double doubleIn(const Object &object, const QString &key)
{
    const auto value = present(object, key);
    if (!value.isDouble())
        throw wrongType(key, "a number");
    return value.toDouble();
}

// The result type follows the object: a QJsonArray from a QJsonObject, a TreeArray from a
// TreeObject.
template<typename Object>
auto arrayIn(const Object &object, const QString &key)
{
    const auto value = present(object, key);
    if (!value.isArray())
        throw wrongType(key, "a list");
    return value.toArray();
}

// All or nothing: the first element that is not an object throws, and no partial list is returned.
// An empty array gives an empty list. The key serves only to name the list in the error.
template<typename Array>
auto objectElements(const Array &array, const QString &key)
{
    QList<decltype((*array.begin()).toObject())> objects;
    objects.reserve(array.size());
    for (const auto &element : array) {
        if (!element.isObject())
            throw wrongType(key, "a list of objects");
        objects.append(element.toObject());
    }
    return objects;
}

template<typename Array>
QStringList stringElements(const Array &array, const QString &key)
{
    QStringList texts;
    texts.reserve(array.size());
    for (const auto &element : array) {
        if (!element.isString())
            throw wrongType(key, "a list of texts");
        texts.append(element.toString());
    }
    return texts;
}

// Fails in three ways with three messages: a missing value, a value that is not a text, and a text
// that parseUuid does not accept.
template<typename Object>
QUuid uuidIn(const Object &object, const QString &key)
{
    const std::optional<QUuid> uuid = parseUuid(stringIn(object, key));
    if (!uuid)
        throw wrongType(key, "an identifier");
    return *uuid;
}

template<typename Object>
ReferenceDate referenceDateIn(const Object &object, const QString &key)
{
    const double seconds = doubleIn(object, key);
    // An infinity or NaN has the right JSON type, so doubleIn lets it through and it has to be
    // stopped here.
    if (!std::isfinite(seconds))
        throw wrongType(key, "a date");
    return {seconds};
}

}

QJsonObject parseObject(const QByteArray &bytes)
{
    const QJsonDocument document = parseDocument(bytes);
    if (!document.isObject())
        throw JsonError(kObjectExpected);
    return document.object();
}

// The counterpart of parseObject for JSON already held in a Tree, so there is no syntax error to
// report, only a root of the wrong kind.
TreeObject rootObject(const Tree &tree)
{
    if (!tree.root().isObject())
        throw JsonError(kObjectExpected);
    return tree.root().toObject();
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
    return stringIn(object, key);
}

QString requireString(const TreeObject &object, const QString &key)
{
    return stringIn(object, key);
}

std::optional<QString> optionalString(const QJsonObject &object, const QString &key)
{
    // The template instance is named because requireString is overloaded, and the type of the
    // reader could not be deduced from an overloaded name.
    return optional(object, key, stringIn<QJsonObject>);
}

std::optional<QString> optionalString(const TreeObject &object, const QString &key)
{
    return optional(object, key, stringIn<TreeObject>);
}

bool requireBool(const QJsonObject &object, const QString &key)
{
    return boolIn(object, key);
}

bool requireBool(const TreeObject &object, const QString &key)
{
    return boolIn(object, key);
}

std::optional<bool> optionalBool(const QJsonObject &object, const QString &key)
{
    return optional(object, key, boolIn<QJsonObject>);
}

std::optional<qint64> wholeNumber(const QJsonValue &value)
{
    constexpr double kExactLimit = 9007199254740992.0;   // 2^53
    const double number = value.toDouble();
    if (!value.isDouble() || std::trunc(number) != number || std::fabs(number) > kExactLimit)
        return std::nullopt;
    return qint64(number);
}

qint64 requireInteger(const QJsonObject &object, const QString &key)
{
    // present() runs first, so a null is reported as missing and not as a wrong type.
    const std::optional<qint64> number = wholeNumber(present(object, key));
    if (!number)
        throw wrongType(key, "a whole number");
    return *number;
}

std::optional<qint64> optionalInteger(const QJsonObject &object, const QString &key)
{
    // A fraction such as 2.5 throws here as well; it does not turn into nullopt.
    return optional(object, key, requireInteger);
}

double requireDouble(const QJsonObject &object, const QString &key)
{
    return doubleIn(object, key);
}

double requireDouble(const TreeObject &object, const QString &key)
{
    return doubleIn(object, key);
}

std::optional<double> optionalDouble(const QJsonObject &object, const QString &key)
{
    return optional(object, key, doubleIn<QJsonObject>);
}

std::optional<double> optionalDouble(const TreeObject &object, const QString &key)
{
    return optional(object, key, doubleIn<TreeObject>);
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
    return arrayIn(object, key);
}

TreeArray requireArray(const TreeObject &object, const QString &key)
{
    return arrayIn(object, key);
}

std::optional<QJsonArray> optionalArray(const QJsonObject &object, const QString &key)
{
    return optional(object, key, arrayIn<QJsonObject>);
}

std::optional<TreeArray> optionalArray(const TreeObject &object, const QString &key)
{
    return optional(object, key, arrayIn<TreeObject>);
}

QList<QJsonObject> requireObjectElements(const QJsonArray &array, const QString &key)
{
    return objectElements(array, key);
}

// The key is not looked up in the array: pass the one the array was read from, so that an error
// points to it.
QList<TreeObject> requireObjectElements(const TreeArray &array, const QString &key)
{
    return objectElements(array, key);
}

QStringList requireStringElements(const QJsonArray &array, const QString &key)
{
    return stringElements(array, key);
}

QStringList requireStringElements(const TreeArray &array, const QString &key)
{
    return stringElements(array, key);
}

QUuid requireUuid(const QJsonObject &object, const QString &key)
{
    return uuidIn(object, key);
}

QUuid requireUuid(const TreeObject &object, const QString &key)
{
    return uuidIn(object, key);
}

std::optional<QUuid> optionalUuid(const QJsonObject &object, const QString &key)
{
    return optional(object, key, uuidIn<QJsonObject>);
}

// An identifier that is present but malformed throws, so nullopt tells the caller that none was
// given.
std::optional<QUuid> optionalUuid(const TreeObject &object, const QString &key)
{
    return optional(object, key, uuidIn<TreeObject>);
}

QDateTime requireDate(const QJsonObject &object, const QString &key)
{
    const QString text = requireString(object, key);
    // Each mode of parseIso8601 refuses what the other accepts, so both are tried.
    // "2025-01-31T08:15:30+01:00" fails the first for want of a fraction, and the second gives
    // 07:15:30 UTC.
    std::optional<QDateTime> date = parseIso8601(text, FractionalSeconds::With);
    if (!date)
        date = parseIso8601(text, FractionalSeconds::Without);
    if (!date)
        throw wrongType(key, "a date");
    return *date;
}

// Takes a JSON number of seconds, unlike requireDate, which takes ISO 8601 text; neither accepts
// the other's form.
ReferenceDate requireReferenceDate(const QJsonObject &object, const QString &key)
{
    return referenceDateIn(object, key);
}

ReferenceDate requireReferenceDate(const TreeObject &object, const QString &key)
{
    return referenceDateIn(object, key);
}

std::optional<ReferenceDate> optionalReferenceDate(const QJsonObject &object, const QString &key)
{
    return optional(object, key, referenceDateIn<QJsonObject>);
}

QJsonValue referenceDateValue(ReferenceDate date)
{
    // Goes through the check, since JSON has no notation for infinity or NaN: Qt writes them as
    // null, which the readers above would report as missing.
    return referenceDateNumber(date);
}

double referenceDateNumber(ReferenceDate date)
{
    if (!std::isfinite(date.secondsSinceReferenceDate))
        throw JsonError(QStringLiteral("a date is not a finite number"));
    return date.secondsSinceReferenceDate;
}

QJsonValue numberValue(double number, const QString &key)
{
    return finiteNumber(number, key);
}

// The key only names the number in the error. The number itself comes back unchanged, so the call
// can stand inside an expression.
double finiteNumber(double number, const QString &key)
{
    if (!std::isfinite(number))
        throw JsonError(QStringLiteral("\"%1\" is not a finite number").arg(key));
    return number;
}

}
