// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// The wire protocol a hosted API and this client speak: a "major.minor" version and capability
// names. A JSON object advertises it with the optional members "wireVersion" (a string) and
// "capabilities" (an array of strings); both absent means a legacy API without negotiation.
struct HostedWireProtocol {
    QString wireVersion;
    QStringList capabilities;

    // Version "1.0" with the four capabilities every hosted API must advertise.
    static HostedWireProtocol current();

    // The protocol `object` advertises, validated; none for a legacy API. Throws ProductError when
    // only one member is present or a member has the wrong type, and validated()'s errors.
    static std::optional<HostedWireProtocol> metadata(const QJsonObject &object);

    // Checks the types only, never validated(): JsonError for a missing, null or mistyped member.
    static HostedWireProtocol fromJson(const QJsonObject &object);
    QJsonObject toJson() const;

    // This protocol when the client can speak to it. Throws ProductError for a version other than
    // 1.x, or for capabilities that are too many, repeated, malformed or lack a required one.
    HostedWireProtocol validated() const;

    // `message` with the client's own version and required capabilities, replacing any there;
    // called on the protocol the API advertised, which is validated first (its error thrown).
    QJsonObject addingStartFields(const QJsonObject &message) const;

    bool operator==(const HostedWireProtocol &) const = default;
};
