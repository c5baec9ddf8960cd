// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/SecretStore.h>

#include <chrono>
#include <memory>

class SecretServiceCalls;

// The freedesktop Secret Service on the session bus (a keyring daemon), through libsecret. Items
// carry the attributes "service" and "account" of one schema named after the product and live in
// the default collection. There is no other place a secret could go: without a Secret Service
// every operation fails. A read without interaction gives up after kNonInteractiveReadLimit. Every
// call can be ended by abandon(), which leaves an unlock prompt the call waits on to the user (see
// SecretServiceCall: the keyring does not survive the prompt's Dismiss).
class SecretServiceStore final : public SecretStore {
public:
    static constexpr std::chrono::milliseconds kNonInteractiveReadLimit { 1000 };

    SecretServiceStore();
    SecretServiceStore(const SecretServiceStore &) = delete;
    SecretServiceStore &operator=(const SecretServiceStore &) = delete;
    ~SecretServiceStore() override;

    std::optional<QByteArray> load(const SecretStoreKey &key) override;
    std::optional<QByteArray> loadWithoutInteraction(const SecretStoreKey &key) override;
    void store(const SecretStoreKey &key, const QByteArray &secret, const QString &label) override;
    void remove(const SecretStoreKey &key) override;
    void abandon() override;

private:
    const std::unique_ptr<SecretServiceCalls> m_calls;
};
