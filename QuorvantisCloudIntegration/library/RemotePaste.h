// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/model/PasteReceipt.h>

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

// One receipt of a hosted paste history page, as the service lists it. Read only: it lives
// between a page and the merge with the local paste history.
struct RemotePaste {
    QString id;
    std::optional<QString> recordingId {};
    QString text;
    std::optional<QString> destinationAppId {};
    std::optional<QString> destinationAppName {};
    PasteDelivery status = PasteDelivery::attempted;
    QDateTime occurredAt; // UTC
    QDateTime createdAt; // UTC, when the service recorded it
    std::optional<QString> originStation {};
    std::optional<QUuid> originDeviceId {};

    // The members in this order, by the rules of RemoteRecording::fromJson; "status" is one of
    // "attempted", "confirmed" and "failed", matched exactly.
    static RemotePaste fromJson(const QJsonObject &object);

    // The page cursor's date: when the paste happened, not when the service recorded it.
    const QDateTime &cursorDate() const { return occurredAt; }

    bool operator==(const RemotePaste &) const = default;
};
