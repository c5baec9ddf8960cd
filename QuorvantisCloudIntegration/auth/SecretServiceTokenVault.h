// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CloudTokenStoring.h"

#include <QuorvantisPlatform/SecretStore.h>

#include <memory>

// The stored sign-in in the desktop's secret store (by default the Secret Service): the item's
// "service" is the product's keychain service + ".broker-v1", its "account" the lower-case hex
// SHA-256 of the namespace. Holds no state of its own; each operation is one or two blocking calls
// of the store.
class SecretServiceTokenVault final : public CloudTokenStoring {
public:
    SecretServiceTokenVault();
    explicit SecretServiceTokenVault(std::shared_ptr<SecretStore> store);

    std::optional<QByteArray> load(const QString &authority) override;
    // Looks the item up first, so that a refused store says whether an existing sign-in could not
    // be updated or a new one could not be saved.
    void save(const QByteArray &record, const QString &authority) override;
    void deleteItem(const QString &authority) override;

private:
    std::shared_ptr<SecretStore> m_store;
};
