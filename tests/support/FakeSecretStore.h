// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/SecretStore.h>

#include <QMap>
#include <QPair>

#include <map>
#include <set>

// A secret store in memory that counts its calls. Each operation can be made to fail, with the
// condition of `failure`.
class FakeSecretStore final : public SecretStore {
public:
    enum class Operation { load, loadWithoutInteraction, store, remove };

    struct Item {
        QByteArray secret;
        QString label;
        bool operator==(const Item &) const = default;
    };

    // Keyed by service, then account; a test may fill or inspect it directly without adding to
    // `calls`.
    QMap<QPair<QString, QString>, Item> items;
    // Operations fail independently: with only `store` in here, both kinds of load still answer.
    std::set<Operation> failing;
    SecretStoreError::Condition failure = SecretStoreError::Condition::other;
    std::map<Operation, int> calls;

    std::optional<QByteArray> load(const SecretStoreKey &key) override
    {
        // Throws before the lookup when this operation is set to fail, so a missing item (nullopt)
        // and a failing store stay distinct.
        countCall(Operation::load);
        return secretOf(key);
    }

    std::optional<QByteArray> loadWithoutInteraction(const SecretStoreKey &key) override
    {
        countCall(Operation::loadWithoutInteraction);
        return secretOf(key);
    }

    void store(const SecretStoreKey &key, const QByteArray &secret, const QString &label) override
    {
        countCall(Operation::store);
        // Replaces the secret and label already under the same key. A refused store never gets
        // here, so the old item stays.
        items.insert({key.service, key.account}, Item{secret, label});
    }

    void remove(const SecretStoreKey &key) override
    {
        countCall(Operation::remove);
        // Removing an absent key changes nothing and raises no error, but is still counted.
        items.remove({key.service, key.account});
    }

private:
    std::optional<QByteArray> secretOf(const SecretStoreKey &key) const
    {
        const auto item = items.constFind({ key.service, key.account });
        if (item == items.cend())
            return std::nullopt;
        // A stored empty secret comes back as a present, empty value, not as nullopt.
        return item->secret;
    }

    // Counts the call, and fails it when `failing` asks to.
    void countCall(Operation operation)
    {
        // A first call starts from zero. Counting precedes the throw, so refused attempts are
        // included: two refused loads leave a count of 2.
        ++calls[operation];
        if (failing.count(operation) > 0)
            throw SecretStoreError(QStringLiteral("The fake store refused."), failure);
    }
};
