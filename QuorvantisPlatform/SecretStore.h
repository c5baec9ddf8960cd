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
// diagnostic, never the secret, and which of the failures below it was; callers say in their own
// words what failed.
//
// | condition              | when                                                              |
// |------------------------|-------------------------------------------------------------------|
// | (no error, no secret)  | there is no such item                                             |
// | interactionNotAllowed  | a read that must not prompt met an item of a locked collection    |
// | noService              | no Secret Service answers on the session bus                      |
// | dismissed              | the user dismissed the desktop's prompt to unlock the collection  |
// | other                  | any other refusal, a read that gave up after its time included    |
class SecretStoreError : public UserFacingError {
public:
    enum class Condition { interactionNotAllowed, noService, dismissed, other };

    explicit SecretStoreError(QString detail, Condition condition = Condition::other);

    const QString &detail() const { return m_detail; }
    Condition condition() const { return m_condition; }

private:
    QString m_detail;
    Condition m_condition;
};

// The desktop's store of secrets, kept for the user and unlocked with their session. Secrets are
// bytes, given back exactly as stored. Each call blocks until the store has answered, a prompt to
// unlock it included.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The secret of the item with `key`; none when there is no such item. Throws SecretStoreError.
    virtual std::optional<QByteArray> load(const SecretStoreKey &key) = 0;
    // The same read for a caller that cannot wait on the user: an item of a locked collection fails
    // as interactionNotAllowed instead of raising the unlock prompt, and a store that has not
    // answered within a second fails as other.
    virtual std::optional<QByteArray> loadWithoutInteraction(const SecretStoreKey &key) = 0;
    // Creates the item, or replaces the secret of the one with the same key. Throws
    // SecretStoreError; the item stays as it was then.
    virtual void store(const SecretStoreKey &key, const QByteArray &secret, const QString &label) = 0;
    // Removes the item; a missing one is no failure. Throws SecretStoreError.
    virtual void remove(const SecretStoreKey &key) = 0;
    // Ends every call under way, and every later one, at once as dismissed, a call that waits on
    // an unlock prompt included, whose prompt stays the user's to answer: for an owner that goes
    // away while a call may wait on the user. The store is of no further use. Callable from any
    // thread.
    virtual void abandon() {}
};
