// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CloudTokenStoring.h"

#include <QuorvantisPlatform/SecretStore.h>

#include <memory>

// The stored sign-in in the desktop's secret store (by default the Secret Service): the item's
// "service" is the product's keychain service + ".broker-v1", its "account" the lower-case hex
// SHA-256 of the namespace. Holds no state of its own but its observer; each operation is a few
// blocking calls of the store. Every operation reads the item first without interaction: only
// when the store is locked does it ask again through the desktop's unlock prompt, telling its
// observer while that prompt stands, so that the later calls of the operation find it open.
class SecretServiceTokenVault final : public CloudTokenStoring {
public:
    SecretServiceTokenVault();
    explicit SecretServiceTokenVault(std::shared_ptr<SecretStore> store);

    void setUnlockWaitObserver(UnlockWaitObserver observer) override { m_unlockWait = std::move(observer); }
    std::optional<QByteArray> load(const QString &authority) override;
    // Looks the item up first, so that a refused store says whether an existing sign-in could not
    // be updated or a new one could not be saved.
    void save(const QByteArray &record, const QString &authority) override;
    void deleteItem(const QString &authority) override;
    void abandon() override { m_store->abandon(); }

private:
    // The item's secret, through the unlock prompt only when the store is locked. Throws
    // SecretStoreError.
    std::optional<QByteArray> read(const SecretStoreKey &key) const;

    std::shared_ptr<SecretStore> m_store;
    UnlockWaitObserver m_unlockWait;
};
