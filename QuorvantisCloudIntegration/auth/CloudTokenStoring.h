// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// Where the stored sign-in (CloudTokens' encoded bytes) is kept, one item per record namespace
// (`authority`, CloudTokens::namespaceFor). The vault keeps opaque bytes: callers encode and
// decode. Failures are ProductError sentences. Each call blocks until the store has answered, so
// callers on the main thread go through a TokenVaultWorker.
class CloudTokenStoring {
public:
    // Told, on the thread that called the vault, that the call now waits for the user to unlock
    // the store (true) and that the wait is over (false).
    using UnlockWaitObserver = std::function<void(bool waiting)>;

    virtual ~CloudTokenStoring() = default;

    // Set once, before the first call. A vault that never waits on the user tells nothing.
    virtual void setUnlockWaitObserver(UnlockWaitObserver observer) { static_cast<void>(observer); }

    // The stored bytes, exactly as saved; none when there is no item.
    virtual std::optional<QByteArray> load(const QString &authority) = 0;
    // Creates the item or replaces its bytes.
    virtual void save(const QByteArray &record, const QString &authority) = 0;
    // Removes the item; a missing one is no failure.
    virtual void deleteItem(const QString &authority) = 0;
    // Ends every call under way, and every later one, at once with a failure, a call that waits on
    // an unlock prompt included, which leaves the prompt to the user: its owner goes away. Callable
    // from any thread.
    virtual void abandon() {}
};
