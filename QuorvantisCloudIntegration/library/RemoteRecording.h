// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

// One recording of a hosted Library page, as the service lists it. Read only: it lives between a
// page and the merge with the local Library.
struct RemoteRecording {
    // Where the recording was made.
    struct Provenance {
        std::optional<QString> originStation {};
        std::optional<QUuid> originDeviceId {};

        // Either member may be missing or null; a UUID is canonical text in either case.
        static Provenance fromJson(const QJsonObject &object);

        bool operator==(const Provenance &) const = default;
    };

    QString id;
    QString title;
    std::optional<QString> titleState {}; // the service's title generation, as it names it
    QDateTime createdAt; // UTC
    double durationMs = 0;
    QString transcript;
    std::optional<Provenance> provenance {};

    // The members in this order, the first that fails ending the read: JsonError for a required
    // member missing or null or any member of the wrong JSON type, HostedPageDecodeFailure for
    // a date of neither internet date-time form. Nothing else is checked.
    static RemoteRecording fromJson(const QJsonObject &object);

    // The page cursor's date.
    const QDateTime &cursorDate() const { return createdAt; }

    bool operator==(const RemoteRecording &) const = default;
};
