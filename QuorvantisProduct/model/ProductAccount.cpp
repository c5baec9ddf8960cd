// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductAccount.h"

#include <QuorvantisFoundation/Json.h>

namespace {
const QString kId = QStringLiteral("id");
const QString kName = QStringLiteral("name");
const QString kEmail = QStringLiteral("email");
const QString kIsSignedIn = QStringLiteral("isSignedIn");
const QString kIsOfflineProfile = QStringLiteral("isOfflineProfile");
}

QJsonObject ProductAccount::toJson() const
{
    QJsonObject object {
        { kName, name },
        { kIsSignedIn, isSignedIn },
        { kIsOfflineProfile, isOfflineProfile },
    };
    if (id)
        object.insert(kId, *id);
    if (email)
        object.insert(kEmail, *email);
    return object;
}

ProductAccount ProductAccount::fromJson(const QJsonObject &object)
{
    return ProductAccount {
        .id = json::optionalString(object, kId),
        .name = json::requireString(object, kName),
        .email = json::optionalString(object, kEmail),
        .isSignedIn = json::requireBool(object, kIsSignedIn),
        .isOfflineProfile = json::requireBool(object, kIsOfflineProfile),
    };
}
