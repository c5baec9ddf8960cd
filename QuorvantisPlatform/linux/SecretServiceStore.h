// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/SecretStore.h>

// The freedesktop Secret Service on the session bus (a keyring daemon), through libsecret. Items
// carry the attributes "service" and "account" of one schema named after the product and live in
// the default collection. There is no other place a secret could go: without a Secret Service
// every operation fails.
class SecretServiceStore final : public SecretStore {
public:
    std::optional<QByteArray> load(const SecretStoreKey &key) override;
    void store(const SecretStoreKey &key, const QByteArray &secret, const QString &label) override;
    void remove(const SecretStoreKey &key) override;
};
