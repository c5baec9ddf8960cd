// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisControlIntegration/protocol/ControlValue.h>

#include <QSet>
#include <QString>

// The validators of the operations' named parameters. Every refusal is a ControlFailure
// "invalid_parameters" naming the key as given.
namespace controlParameters {

// Every key must be one of `allowed`.
void keys(const ControlValue::Object &parameters, const QSet<QString> &allowed);

// A Boolean; `fallback` only when the key is absent (null is refused).
bool boolean(const ControlValue::Object &parameters, const QString &key, bool fallback);

// A finite integral number within [lowest, highest]; `fallback`, unchecked, when the key is absent.
qint64 integer(const ControlValue::Object &parameters, const QString &key, qint64 fallback, qint64 lowest,
    qint64 highest);

// A text of 1 to 512 UTF-8 bytes, as given (not trimmed).
QString string(const ControlValue::Object &parameters, const QString &key);

}
