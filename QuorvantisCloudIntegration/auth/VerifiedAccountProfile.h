// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/model/APIBase.h>
#include <QuorvantisProduct/model/ProductAccount.h>

#include <QJsonObject>
#include <QString>

// The account the hosted API confirmed for one API base and build, kept in the stored sign-in so
// that it can be shown without asking the service. Its fields do not change once made.
class VerifiedAccountProfile {
public:
    // The profile of `account` for `base` and the running flavour, when it passes validated();
    // throws that check's error otherwise.
    static VerifiedAccountProfile make(const ProductAccount &account, const APIBase &base);

    // "version", "apiBase", "flavor" and "account" (in ProductAccount's form) are all required;
    // throws JsonError otherwise. Nothing is checked beyond the shape.
    static VerifiedAccountProfile fromJson(const QJsonObject &object);
    QJsonObject toJson() const;

    // The account when the profile belongs to `base` and the running flavour and names a real,
    // signed-in account with an id, name and e-mail of sane length. Every failure is the one
    // ProductError "The saved account does not match this connection. Sign in again.".
    ProductAccount validated(const APIBase &base) const;

    qint64 version() const { return m_version; }
    const QString &apiBase() const { return m_apiBase; }
    const QString &flavor() const { return m_flavor; }
    const ProductAccount &account() const { return m_account; }

    bool operator==(const VerifiedAccountProfile &) const = default;

private:
    VerifiedAccountProfile(qint64 version, QString apiBase, QString flavor, ProductAccount account);

    qint64 m_version;
    QString m_apiBase;
    QString m_flavor;
    ProductAccount m_account;
};
