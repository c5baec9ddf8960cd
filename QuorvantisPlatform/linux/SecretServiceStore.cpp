// SPDX-License-Identifier: GPL-3.0-or-later
#include "SecretServiceStore.h"

#include <libsecret/secret.h>

#include <QLoggingCategory>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace {

Q_LOGGING_CATEGORY(secretsLog, "quorvantis.secrets")

// Named after the product, for every item it keeps; the key's two attributes tell them apart.
const SecretSchema &productSchema()
{
    // Filled field by field: the reserved fields stay zero.
    static const SecretSchema schema = [] {
        SecretSchema filled{};
        filled.name = "com.tavro.quorvantis";
        filled.flags = SECRET_SCHEMA_NONE;
        filled.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        filled.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return filled;
    }();
    return schema;
}

struct GErrorFree {
    void operator()(GError *error) const { g_error_free(error); }
};
struct SecretServiceStoreGObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct GHashTableUnref {
    void operator()(GHashTable *table) const { g_hash_table_unref(table); }
};
struct SecretValueUnref {
    void operator()(SecretValue *value) const { secret_value_unref(value); }
};
struct ItemListFree {
    void operator()(GList *items) const { g_list_free_full(items, g_object_unref); }
};

} // namespace

struct SecretServiceStore::Calls {
    std::mutex mutex;
    // The cancellables of the calls under way.
    std::set<GCancellable *> running;
    bool abandoned = false;
};

namespace {

// The cancellable of one call of `calls`: cancelled when the store is abandoned and, with a
// `limit`, once that has passed, from a thread of its own, unless the call ended first.
class CallCancellation {
public:
    CallCancellation(SecretServiceStore::Calls &calls, std::optional<std::chrono::milliseconds> limit = std::nullopt)
        : m_calls(calls)
    {
        {
            const std::lock_guard lock(m_calls.mutex);
            m_calls.running.insert(m_cancellable.get());
            if (m_calls.abandoned)
                g_cancellable_cancel(m_cancellable.get());
        }
        if (limit)
            m_deadline = std::thread([this, limit = *limit] {
                {
                    std::unique_lock lock(m_mutex);
                    if (m_ended.wait_for(lock, limit, [this] { return m_done; }))
                        return;
                    m_expired = true;
                }
                g_cancellable_cancel(m_cancellable.get());
            });
    }
    CallCancellation(const CallCancellation &) = delete;
    CallCancellation &operator=(const CallCancellation &) = delete;
    ~CallCancellation()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_ended.notify_one();
        if (m_deadline.joinable())
            m_deadline.join();
        const std::lock_guard lock(m_calls.mutex);
        m_calls.running.erase(m_cancellable.get());
    }

    GCancellable *cancellable() const { return m_cancellable.get(); }
    // Whether the call was cancelled for its time limit.
    bool expired() const { return m_expired; }

private:
    SecretServiceStore::Calls &m_calls;
    const std::unique_ptr<GCancellable, SecretServiceStoreGObjectUnref> m_cancellable { g_cancellable_new() };
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_done = false;
    std::atomic<bool> m_expired = false;
    std::thread m_deadline;
};

// The attributes of `key`, pointing into `service` and `account`, which must outlive the table.
std::unique_ptr<GHashTable, GHashTableUnref> attributesOf(const QByteArray &service, const QByteArray &account)
{
    std::unique_ptr<GHashTable, GHashTableUnref> attributes(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(attributes.get(), const_cast<char *>("service"), const_cast<char *>(service.constData()));
    g_hash_table_insert(attributes.get(), const_cast<char *>("account"), const_cast<char *>(account.constData()));
    return attributes;
}

using Condition = SecretStoreError::Condition;

// Which failure libsecret reported: a bus without the service, or a prompt the user dismissed
// (libsecret ends a dismissed prompt as a cancelled call).
Condition conditionOf(const GError &error)
{
    if (error.domain == G_DBUS_ERROR
        && (error.code == G_DBUS_ERROR_SERVICE_UNKNOWN || error.code == G_DBUS_ERROR_NAME_HAS_NO_OWNER
            || error.code == G_DBUS_ERROR_NO_SERVER))
        return Condition::noService;
    if (g_error_matches(&error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return Condition::dismissed;
    return Condition::other;
}

// Logs a failure of `operation`, without the secret, and throws it.
[[noreturn]] void fail(const char *operation, const QString &detail, Condition condition)
{
    qCWarning(secretsLog).noquote() << "The Secret Service could not" << operation << "an item:" << detail;
    throw SecretStoreError(detail, condition);
}

// Throws the failure of `operation` that libsecret reported in `error`, as `condition` when given.
// `call` tells a call cancelled at its time limit from one the user dismissed.
void throwIfFailed(const char *operation, GError *error, const CallCancellation &call,
    std::optional<Condition> condition = std::nullopt)
{
    if (!error)
        return;
    const std::unique_ptr<GError, GErrorFree> owned(error);
    if (call.expired())
        fail(operation, QStringLiteral("The Secret Service did not answer within a second."), Condition::other);
    fail(operation, QString::fromUtf8(owned->message), condition.value_or(conditionOf(*owned)));
}

// The Secret Service itself, never libsecret's other back ends: SECRET_BACKEND or a sandbox would
// send the secret_password calls to a file, and a secret has no place outside the keyring.
std::unique_ptr<SecretService, SecretServiceStoreGObjectUnref> connectedService(const char *operation, const CallCancellation &call)
{
    GError *error = nullptr;
    std::unique_ptr<SecretService, SecretServiceStoreGObjectUnref> service(
        secret_service_get_sync(SECRET_SERVICE_NONE, call.cancellable(), &error));
    throwIfFailed(operation, error, call, Condition::noService);
    if (!service)
        fail(operation, QStringLiteral("No Secret Service is available."), Condition::noService);
    return service;
}

// One call with the key's attributes, made while both of their texts live.
template<typename Call>
auto withAttributes(const SecretStoreKey &key, const Call &call)
{
    const QByteArray service = key.service.toUtf8();
    const QByteArray account = key.account.toUtf8();
    const auto attributes = attributesOf(service, account);
    return call(attributes.get());
}

// The secret of the first item with `key`. With `unlockFlag` a locked item is unlocked first,
// through the desktop's prompt; an item still locked afterwards fails as `lockedCondition`.
std::optional<QByteArray> searchSecret(
    const SecretStoreKey &key, SecretSearchFlags unlockFlag, Condition lockedCondition, const CallCancellation &call)
{
    const auto service = connectedService("read", call);
    return withAttributes(key, [&](GHashTable *attributes) -> std::optional<QByteArray> {
        GError *error = nullptr;
        const std::unique_ptr<GList, ItemListFree> items(secret_service_search_sync(service.get(), &productSchema(),
            attributes, SecretSearchFlags(unlockFlag | SECRET_SEARCH_LOAD_SECRETS), call.cancellable(), &error));
        throwIfFailed("read", error, call);
        if (!items)
            return std::nullopt;
        auto *item = static_cast<SecretItem *>(items->data);
        if (secret_item_get_locked(item))
            fail("read", QStringLiteral("The collection of the item is locked."), lockedCondition);
        const std::unique_ptr<SecretValue, SecretValueUnref> value(secret_item_get_secret(item));
        if (!value)
            fail("read", QStringLiteral("The Secret Service gave no secret for the item."), Condition::other);
        gsize length = 0;
        const gchar *bytes = secret_value_get(value.get(), &length);
        return QByteArray(bytes, qsizetype(length));
    });
}

} // namespace

SecretServiceStore::SecretServiceStore()
    : m_calls(std::make_unique<Calls>())
{
}

SecretServiceStore::~SecretServiceStore() = default;

std::optional<QByteArray> SecretServiceStore::load(const SecretStoreKey &key)
{
    const CallCancellation call(*m_calls);
    return searchSecret(key, SECRET_SEARCH_UNLOCK, Condition::dismissed, call);
}

std::optional<QByteArray> SecretServiceStore::loadWithoutInteraction(const SecretStoreKey &key)
{
    const CallCancellation call(*m_calls, kNonInteractiveReadLimit);
    return searchSecret(key, SECRET_SEARCH_NONE, Condition::interactionNotAllowed, call);
}

void SecretServiceStore::store(const SecretStoreKey &key, const QByteArray &secret, const QString &label)
{
    const CallCancellation call(*m_calls);
    const auto service = connectedService("store", call);
    const std::unique_ptr<SecretValue, SecretValueUnref> value(
        secret_value_new(secret.constData(), gssize(secret.size()), "application/octet-stream"));
    const QByteArray labelText = label.toUtf8();
    withAttributes(key, [&](GHashTable *attributes) {
        GError *error = nullptr;
        // Replaces the secret of an item with the same attributes; a locked collection is
        // unlocked first, through the desktop's prompt.
        secret_service_store_sync(service.get(), &productSchema(), attributes, SECRET_COLLECTION_DEFAULT,
                                  labelText.constData(), value.get(), call.cancellable(), &error);
        throwIfFailed("store", error, call);
    });
}

void SecretServiceStore::remove(const SecretStoreKey &key)
{
    const CallCancellation call(*m_calls);
    const auto service = connectedService("remove", call);
    withAttributes(key, [&](GHashTable *attributes) {
        GError *error = nullptr;
        // False without an error: there was nothing to remove.
        secret_service_clear_sync(service.get(), &productSchema(), attributes, call.cancellable(), &error);
        throwIfFailed("remove", error, call);
    });
}

void SecretServiceStore::abandon()
{
    const std::lock_guard lock(m_calls->mutex);
    m_calls->abandoned = true;
    for (GCancellable *running : m_calls->running)
        g_cancellable_cancel(running);
}
