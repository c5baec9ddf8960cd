// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlParameters.h"

#include <QuorvantisControlIntegration/protocol/ControlFailure.h>

#include <cmath>

namespace controlParameters {

namespace {

// Checks an operation's named parameters and hands them back as plain C++ values. The typed
// readers look only at their own key, so an operation must also call keys to have unknown names
// refused. An absent key gives the fallback for a Boolean or an integer, while a string has none
// and is therefore required.
constexpr qsizetype maxStringBytes = 512;

ControlFailure invalid(const QString &message)
{
    return ControlFailure(ControlCode::invalidParameters, message);
}

}

void keys(const ControlValue::Object &parameters, const QSet<QString> &allowed)
{
    for (auto parameter = parameters.keyBegin(); parameter != parameters.keyEnd(); ++parameter) {
        if (!allowed.contains(*parameter))
            throw invalid(QStringLiteral("An unsupported parameter was provided."));
    }
}

bool boolean(const ControlValue::Object &parameters, const QString &key, bool fallback)
{
    if (!parameters.contains(key))
        return fallback;
    // The named copy must outlive the pointer taken from it in the next line.
    const ControlValue value = parameters.value(key);
    if (const bool *flag = value.boolean())
        return *flag;
    throw invalid(QStringLiteral("A boolean is required for ") + key + QStringLiteral("."));
}

qint64 integer(const ControlValue::Object &parameters, const QString &key, qint64 fallback, qint64 lowest,
    qint64 highest)
{
    if (!parameters.contains(key))
        return fallback;
    const ControlValue value = parameters.value(key);
    const double *number = value.number();
    // The null test comes first because the later ones dereference the pointer. With bounds of 1
    // and 100, 3.0 passes, while 2.5, 0 and 101 are refused.
    if (!number || !std::isfinite(*number) || std::nearbyint(*number) != *number || *number < double(lowest)
        || *number > double(highest))
        throw invalid(QStringLiteral("An in-range integer is required for ") + key + QStringLiteral("."));
    return qint64(*number);
}

QString string(const ControlValue::Object &parameters, const QString &key)
{
    // An absent key gives a null ControlValue, so it is refused by the same test as a value of the
    // wrong type.
    const ControlValue value = parameters.value(key);
    const QString *text = value.string();
    // The limit counts UTF-8 bytes, not characters: 256 two-byte letters just fit, 257 do not.
    if (!text || text->isEmpty() || text->toUtf8().size() > maxStringBytes)
        throw invalid(QStringLiteral("A non-empty string is required for ") + key + QStringLiteral("."));
    return *text;
}

}
