// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Where the stored sign-in (CloudTokens' encoded bytes) is kept, one item per record namespace
// (`authority`, CloudTokens::namespaceFor). The vault keeps opaque bytes: callers encode and
// decode. Failures are ProductError sentences.
class CloudTokenStoring {
public:
    virtual ~CloudTokenStoring() = default;

    // The stored bytes, exactly as saved; none when there is no item.
    virtual std::optional<QByteArray> load(const QString &authority) = 0;
    // Creates the item or replaces its bytes.
    virtual void save(const QByteArray &record, const QString &authority) = 0;
    // Removes the item; a missing one is no failure.
    virtual void deleteItem(const QString &authority) = 0;
};
