// SPDX-License-Identifier: GPL-3.0-or-later
#include "SecretServiceTokenVault.h"

#include <QuorvantisFoundation/Sha256.h>
#include <QuorvantisPlatform/linux/SecretServiceStore.h>
#include <QuorvantisProduct/model/ProductError.h>
#include <QuorvantisProduct/model/ProductIdentity.h>

#include <utility>

namespace {

// Keeps one sign-in record per authority in a secret store and turns the store's errors into
// product errors with a readable message. Loading, saving and deleting derive the same key from
// the authority and go through read() first, which tries without a prompt and falls back to a call
// that may prompt. The unlock observer hears of that second call alone.
SecretStoreKey itemKey(const QString &authority)
{
    return {ProductIdentity::keychainService() + QStringLiteral(".broker-v1"), sha256Hex(authority.toUtf8())};
}

// The display name first, then what failed.
ProductError failure(const char *what)
{
    return ProductError(ProductIdentity::displayName() + QLatin1String(what));
}

} // namespace

SecretServiceTokenVault::SecretServiceTokenVault()
    : SecretServiceTokenVault(std::make_shared<SecretServiceStore>())
{
}

SecretServiceTokenVault::SecretServiceTokenVault(std::shared_ptr<SecretStore> store)
    : m_store(std::move(store))
{
}

std::optional<QByteArray> SecretServiceTokenVault::read(const SecretStoreKey &key) const
{
    try {
        return m_store->loadWithoutInteraction(key);
    } catch (const SecretStoreError &error) {
        if (error.condition() == SecretStoreError::Condition::noService)
            throw;
        // Only interactionNotAllowed leads on to the prompt below. A missing service is passed on
        // at once, and other errors get one plain retry, whose own error reaches the caller.
        if (error.condition() != SecretStoreError::Condition::interactionNotAllowed)
            return m_store->load(key);
    }
    if (m_unlockWait)
        m_unlockWait(true);
    try {
        std::optional<QByteArray> secret = m_store->load(key);
        if (m_unlockWait)
            m_unlockWait(false);
        return secret;
    } catch (...) {
        // A failed or dismissed prompt must be reported as over too, or the observer would go on
        // believing that it still stands.
        if (m_unlockWait)
            m_unlockWait(false);
        throw;
    }
}

std::optional<QByteArray> SecretServiceTokenVault::load(const QString &authority)
{
    try {
        return read(itemKey(authority));
    } catch (const SecretStoreError &) {
        throw failure(" could not read its sign-in from the keyring.");
    }
}

void SecretServiceTokenVault::save(const QByteArray &record, const QString &authority)
{
    const SecretStoreKey key = itemKey(authority);
    bool exists = true;
    try {
        // Becomes false only when the lookup succeeds and finds nothing. A store() that fails then
        // reports a new sign-in that could not be saved.
        exists = read(key).has_value();
        m_store->store(key, record, ProductIdentity::displayName() + QStringLiteral(" sign-in"));
    } catch (const SecretStoreError &) {
        // A lookup that fails leaves an item that may well exist: its update is what failed.
        throw failure(exists ? " could not update its sign-in in the keyring." : " could not save its sign-in to the keyring.");
    }
}

void SecretServiceTokenVault::deleteItem(const QString &authority)
{
    try {
        const SecretStoreKey key = itemKey(authority);
        // The secret itself is not used: the call gets a locked store opened before remove(). When
        // it throws, the removal is not attempted.
        read(key);
        m_store->remove(key);
    } catch (const SecretStoreError &) {
        throw failure(" could not remove its sign-in from the keyring.");
    }
}
