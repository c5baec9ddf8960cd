// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// The account the application shows; the local placeholder account has no identifier. Its JSON
// form is part of the hosted account layer's stored profile.
struct ProductAccount {
    std::optional<QString> id {}; // the hosted account's identifier
    QString name;
    std::optional<QString> email {};
    bool isSignedIn = false; // a hosted sign-in stands behind this account
    // A stored, previously verified profile restored for local use without asking the service.
    bool isOfflineProfile = false;

    QJsonObject toJson() const;
    // "name", "isSignedIn" and "isOfflineProfile" are required; throws JsonError otherwise.
    static ProductAccount fromJson(const QJsonObject &object);

    bool operator==(const ProductAccount &) const = default;
};
