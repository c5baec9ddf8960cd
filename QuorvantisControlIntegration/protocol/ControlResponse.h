// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ControlFailure.h"
#include "ControlValue.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The answer to one request: the request's id as received ("" when none could be read), and
// either a result (ok) or a failure.
struct ControlResponse {
    int version = 1;
    QString id;
    bool ok = false;
    std::optional<ControlValue> result {};
    std::optional<ControlFailure> error {};

    static ControlResponse success(const QString &id, ControlValue result);
    static ControlResponse failure(const QString &id, ControlFailure error);

    // "result" and "error" are written only when present. Throws JsonError for a non-finite number.
    QJsonObject toJson() const;
    // One line of compact JSON, without the line feed.
    QByteArray serialized() const;
    // "version", "id" and "ok" are required; a null "result" or "error" reads as absent.
    static ControlResponse fromJson(const QJsonObject &object);
    static ControlResponse parse(const QByteArray &text);

    bool operator==(const ControlResponse &) const = default;
};
