// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlFailure.h"

#include <QuorvantisFoundation/Json.h>

// Builds the control error, converts it to and from a JSON object of two strings, and compares it
// by both; the base class takes the sentence before the code, so the constructor swaps its
// arguments.
ControlFailure::ControlFailure(const QString &code, const QString &message)
    : UserFacingError(message, code)
{
}

QJsonObject ControlFailure::toJson() const
{
    return { { QStringLiteral("code"), code() }, { QStringLiteral("message"), message() } };
}

ControlFailure ControlFailure::fromJson(const QJsonObject &object)
{
    return { json::requireString(object, QStringLiteral("code")), json::requireString(object, QStringLiteral("message")) };
}

bool ControlFailure::operator==(const ControlFailure &other) const
{
    return code() == other.code() && message() == other.message();
}
