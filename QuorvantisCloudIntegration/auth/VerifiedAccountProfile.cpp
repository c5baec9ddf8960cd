// SPDX-License-Identifier: GPL-3.0-or-later
#include "VerifiedAccountProfile.h"

#include <QuorvantisFoundation/Json.h>
#include <QuorvantisProduct/model/ProductError.h>
#include <QuorvantisProduct/model/ProductIdentity.h>

#include <utility>

namespace {

// Ties an account to the API base, build flavour and format version it was confirmed for, and
// converts that record to and from JSON. make() and validated() share one set of checks, while
// fromJson() checks the shape alone, so a profile read from storage has to pass validated() before
// its account is used.
const QString kVersionKey = QStringLiteral("version");
const QString kVerifiedAccountProfileApiBaseKey = QStringLiteral("apiBase");
const QString kVerifiedAccountProfileFlavorKey = QStringLiteral("flavor");
const QString kAccountKey = QStringLiteral("account");

constexpr qint64 kVersion = 1;
constexpr qsizetype kMaximumIdBytes = 256;
constexpr qsizetype kMaximumTextBytes = 1024;

qsizetype utf8Length(const QString &text)
{
    // Limits count encoded bytes, not QString's UTF-16 units: "é" has a size() of 1 but counts as
    // 2 here.
    return text.toUtf8().size();
}

bool isUsableId(const std::optional<QString> &id)
{
    // The presence test comes first because the later ones dereference the optional. An id of 128
    // two-byte letters is exactly 256 bytes and passes; one more letter fails.
    return id && !id->isEmpty() && utf8Length(*id) <= kMaximumIdBytes && !id->contains(QLatin1Char('\n'));
}

} // namespace

VerifiedAccountProfile::VerifiedAccountProfile(qint64 version, QString apiBase, QString flavor, ProductAccount account)
    : m_version(version)
    , m_apiBase(std::move(apiBase))
    , m_flavor(std::move(flavor))
    , m_account(std::move(account))
{
}

VerifiedAccountProfile VerifiedAccountProfile::make(const ProductAccount &account, const APIBase &base)
{
    VerifiedAccountProfile profile(kVersion, base.absoluteString(), ProductIdentity::flavor.rawValue(), account);
    // Called for its exception; the returned copy of the account is not needed.
    profile.validated(base);
    return profile;
}

VerifiedAccountProfile VerifiedAccountProfile::fromJson(const QJsonObject &object)
{
    return VerifiedAccountProfile(json::requireInteger(object, kVersionKey),
                                  json::requireString(object, kVerifiedAccountProfileApiBaseKey),
                                  json::requireString(object, kVerifiedAccountProfileFlavorKey),
                                  ProductAccount::fromJson(json::requireObject(object, kAccountKey)));
}

QJsonObject VerifiedAccountProfile::toJson() const
{
    return {{kVersionKey, m_version}, {kVerifiedAccountProfileApiBaseKey, m_apiBase}, {kVerifiedAccountProfileFlavorKey, m_flavor}, {kAccountKey, m_account.toJson()}};
}

ProductAccount VerifiedAccountProfile::validated(const APIBase &base) const
{
    // A missing e-mail passes, and so does an empty name, but a missing or empty id does not.
    // Raising kVersion would make profiles stored with the old number fail here.
    const bool matches = m_version == kVersion
        && m_apiBase == base.absoluteString()
        && m_flavor == ProductIdentity::flavor.rawValue()
        && m_account.isSignedIn && !m_account.isOfflineProfile
        && isUsableId(m_account.id)
        && utf8Length(m_account.name) <= kMaximumTextBytes
        && (!m_account.email || utf8Length(*m_account.email) <= kMaximumTextBytes);
    if (!matches)
        throw ProductError(QStringLiteral("The saved account does not match this connection. Sign in again."));
    return m_account;
}
