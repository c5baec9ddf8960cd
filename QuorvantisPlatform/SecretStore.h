// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/UserFacingError.h>

#include <QByteArray>
#include <QString>

#include <optional>

// Names one item of the secret store: the application's service and an account within it.
struct SecretStoreKey {
    QString service;
    QString account;
};

// The secret store could not be reached or refused an operation. It carries the store's own
// diagnostic, never the secret; callers say in their own words what failed.
class SecretStoreError : public UserFacingError {
public:
    explicit SecretStoreError(QString detail);

    const QString &detail() const { return m_detail; }

private:
    QString m_detail;
};

// The desktop's store of secrets, kept for the user and unlocked with their session. Secrets are
// bytes, given back exactly as stored. Each call blocks until the store has answered, a prompt to
// unlock it included.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The secret of the item with `key`; none when there is no such item. Throws SecretStoreError.
    virtual std::optional<QByteArray> load(const SecretStoreKey &key) = 0;
    // Creates the item, or replaces the secret of the one with the same key. Throws
    // SecretStoreError; the item stays as it was then.
    virtual void store(const SecretStoreKey &key, const QByteArray &secret, const QString &label) = 0;
    // Removes the item; a missing one is no failure. Throws SecretStoreError.
    virtual void remove(const SecretStoreKey &key) = 0;
};
