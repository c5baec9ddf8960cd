// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ControlValue.h"

#include <QByteArray>
#include <QString>

// One request of a control client: protocol version, the client's id (echoed in the response),
// the operation's name and its named parameters.
struct ControlRequest {
    qint64 version = 1;
    QString id;
    QString operation;
    ControlValue::Object parameters;

    // Throws JsonError for a non-finite parameter.
    QJsonObject toJson() const;
    // All four keys are required with their JSON types ("version" an integer of 64 bits); other keys
    // are ignored. Throws JsonError otherwise.
    static ControlRequest fromJson(const QJsonObject &object);
    // The same from JSON text, which must be valid UTF-8.
    static ControlRequest parse(const QByteArray &text);

    bool operator==(const ControlRequest &) const = default;
};
