// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/SecretStore.h>

#include <QMap>
#include <QPair>

#include <set>

// A secret store in memory. Each operation can be made to fail.
class FakeSecretStore final : public SecretStore {
public:
    enum class Operation { load, store, remove };

    struct Item {
        QByteArray secret;
        QString label;
    };

    QMap<QPair<QString, QString>, Item> items;
    std::set<Operation> failing;

    std::optional<QByteArray> load(const SecretStoreKey &key) override
    {
        failIfAsked(Operation::load);
        const auto item = items.constFind({key.service, key.account});
        if (item == items.cend())
            return std::nullopt;
        return item->secret;
    }

    void store(const SecretStoreKey &key, const QByteArray &secret, const QString &label) override
    {
        failIfAsked(Operation::store);
        items.insert({key.service, key.account}, Item{secret, label});
    }

    void remove(const SecretStoreKey &key) override
    {
        failIfAsked(Operation::remove);
        items.remove({key.service, key.account});
    }

private:
    void failIfAsked(Operation operation) const
    {
        if (failing.count(operation) > 0)
            throw SecretStoreError(QStringLiteral("The fake store refused."));
    }
};
