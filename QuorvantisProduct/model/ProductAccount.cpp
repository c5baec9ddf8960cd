// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductAccount.h"

#include <QuorvantisFoundation/Json.h>

namespace {
// Writes an account as a JSON object and reads it back under the same five member names. The name
// and the two flags are required on reading, while the identifier and the email may be absent.
const QString kProductAccountId = QStringLiteral("id");
const QString kProductAccountName = QStringLiteral("name");
const QString kEmail = QStringLiteral("email");
const QString kIsSignedIn = QStringLiteral("isSignedIn");
const QString kIsOfflineProfile = QStringLiteral("isOfflineProfile");
}

QJsonObject ProductAccount::toJson() const
{
    QJsonObject object {
        { kProductAccountName, name },
        { kIsSignedIn, isSignedIn },
        { kIsOfflineProfile, isOfflineProfile },
    };
    // Without an identifier the key is left out, which reads back as no value; the email follows
    // the same rule.
    if (id)
        object.insert(kProductAccountId, *id);
    if (email)
        object.insert(kEmail, *email);
    return object;
}

ProductAccount ProductAccount::fromJson(const QJsonObject &object)
{
    // The initialisers follow the field order of the struct, as the language demands.
    return ProductAccount {
        .id = json::optionalString(object, kProductAccountId),
        .name = json::requireString(object, kProductAccountName),
        .email = json::optionalString(object, kEmail),
        .isSignedIn = json::requireBool(object, kIsSignedIn),
        .isOfflineProfile = json::requireBool(object, kIsOfflineProfile),
    };
}
