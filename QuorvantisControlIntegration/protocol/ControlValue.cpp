// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlValue.h"

#include <QuorvantisFoundation/Json.h>

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

// Converts between Qt's JSON values and ControlValue, calling itself for each array element and
// object member. An error deep in a tree is thrown through every level, so the caller gets no
// partly converted value.
ControlValue ControlValue::fromJson(const QJsonValue &json)
{
    switch (json.type()) {
    case QJsonValue::Null:
        return {};
    case QJsonValue::Bool:
        return json.toBool();
    case QJsonValue::Double:
        return json.toDouble();
    case QJsonValue::String:
        return json.toString();
    case QJsonValue::Array: {
        Array array;
        for (const QJsonValue &element : json.toArray())
            array.append(fromJson(element));
        return array;
    }
    case QJsonValue::Object: {
        Object object;
        // The named copy keeps begin() and end() on one object; two calls of toObject() would give
        // iterators into different temporaries.
        const QJsonObject members = json.toObject();
        for (auto member = members.begin(); member != members.end(); ++member)
            object.insert(member.key(), fromJson(member.value()));
        return object;
    }
    case QJsonValue::Undefined:
        break;
    }
    throw JsonError(QStringLiteral("a value is not JSON"));
}

QJsonValue ControlValue::toJson() const
{
    // kind() is the variant's index cast to Kind, so each case can dereference its accessor
    // unchecked. This holds only while the enum and the variant list their types in the same
    // order.
    switch (kind()) {
    case Kind::boolean:
        return *boolean();
    case Kind::number:
        // Qt would write a NaN or an infinity as null; the checked conversion throws instead.
        return json::numberValue(*number(), QStringLiteral("number"));
    case Kind::string:
        return *string();
    case Kind::array: {
        QJsonArray elements;
        for (const ControlValue &element : *array())
            elements.append(element.toJson());
        return elements;
    }
    case Kind::object: {
        QJsonObject members;
        for (auto member = object()->begin(); member != object()->end(); ++member)
            members.insert(member.key(), member.value().toJson());
        return members;
    }
    case Kind::null:
        break;
    }
    return QJsonValue::Null;
}
