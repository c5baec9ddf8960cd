// SPDX-License-Identifier: GPL-3.0-or-later
#include "SecretServiceStore.h"
#include "SecretServiceCall.h"

#include <libsecret/secret.h>

#include <QLoggingCategory>

#include <memory>
#include <optional>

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

// What `finish` makes of the result of `start` (see SecretServiceCall::run). A call that was left
// fails as dismissed when its store was abandoned, and as other when its time limit passed.
template<typename Finish>
auto awaited(SecretServiceCall &call, const char *operation,
             const std::function<void(GAsyncReadyCallback, gpointer)> &start, const Finish &finish)
{
    GAsyncResult *const result = call.run(start);
    if (!result && call.expired())
        fail(operation, QStringLiteral("The Secret Service did not answer within a second."), Condition::other);
    if (!result)
        fail(operation, QStringLiteral("The call was abandoned."), Condition::dismissed);
    return finish(result);
}

// Throws the failure of `operation` that libsecret reported in `error`, as `condition` when given.
void throwIfFailed(const char *operation, GError *error, std::optional<Condition> condition = std::nullopt)
{
    if (!error)
        return;
    const std::unique_ptr<GError, GErrorFree> owned(error);
    fail(operation, QString::fromUtf8(owned->message), condition.value_or(conditionOf(*owned)));
}

// The Secret Service itself, never libsecret's other back ends: SECRET_BACKEND or a sandbox would
// send the secret_password calls to a file, and a secret has no place outside the keyring.
std::unique_ptr<SecretService, SecretServiceStoreGObjectUnref> connectedService(const char *operation, SecretServiceCall &call)
{
    std::unique_ptr<SecretService, SecretServiceStoreGObjectUnref> service(awaited(
        call, operation,
        [](GAsyncReadyCallback answered, gpointer data) { secret_service_get(SECRET_SERVICE_NONE, nullptr, answered, data); },
        [&](GAsyncResult *result) {
            GError *error = nullptr;
            SecretService *connected = secret_service_get_finish(result, &error);
            throwIfFailed(operation, error, Condition::noService);
            return connected;
        }));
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
    const SecretStoreKey &key, SecretSearchFlags unlockFlag, Condition lockedCondition, SecretServiceCall &call)
{
    const auto service = connectedService("read", call);
    return withAttributes(key, [&](GHashTable *attributes) -> std::optional<QByteArray> {
        const std::unique_ptr<GList, ItemListFree> items(awaited(
            call, "read",
            [&](GAsyncReadyCallback answered, gpointer data) {
                secret_service_search(service.get(), &productSchema(), attributes,
                                      SecretSearchFlags(unlockFlag | SECRET_SEARCH_LOAD_SECRETS), nullptr, answered, data);
            },
            [&](GAsyncResult *result) {
                GError *error = nullptr;
                GList *found = secret_service_search_finish(service.get(), result, &error);
                throwIfFailed("read", error);
                return found;
            }));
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
    : m_calls(std::make_unique<SecretServiceCalls>())
{
}

SecretServiceStore::~SecretServiceStore() = default;

std::optional<QByteArray> SecretServiceStore::load(const SecretStoreKey &key)
{
    SecretServiceCall call(*m_calls);
    return searchSecret(key, SECRET_SEARCH_UNLOCK, Condition::dismissed, call);
}

std::optional<QByteArray> SecretServiceStore::loadWithoutInteraction(const SecretStoreKey &key)
{
    SecretServiceCall call(*m_calls, kNonInteractiveReadLimit);
    return searchSecret(key, SECRET_SEARCH_NONE, Condition::interactionNotAllowed, call);
}

void SecretServiceStore::store(const SecretStoreKey &key, const QByteArray &secret, const QString &label)
{
    SecretServiceCall call(*m_calls);
    const auto service = connectedService("store", call);
    const std::unique_ptr<SecretValue, SecretValueUnref> value(
        secret_value_new(secret.constData(), gssize(secret.size()), "application/octet-stream"));
    const QByteArray labelText = label.toUtf8();
    withAttributes(key, [&](GHashTable *attributes) {
        // Replaces the secret of an item with the same attributes; a locked collection is
        // unlocked first, through the desktop's prompt.
        awaited(
            call, "store",
            [&](GAsyncReadyCallback answered, gpointer data) {
                secret_service_store(service.get(), &productSchema(), attributes, SECRET_COLLECTION_DEFAULT,
                                     labelText.constData(), value.get(), nullptr, answered, data);
            },
            [&](GAsyncResult *result) {
                GError *error = nullptr;
                secret_service_store_finish(service.get(), result, &error);
                throwIfFailed("store", error);
            });
    });
}

void SecretServiceStore::remove(const SecretStoreKey &key)
{
    SecretServiceCall call(*m_calls);
    const auto service = connectedService("remove", call);
    withAttributes(key, [&](GHashTable *attributes) {
        awaited(
            call, "remove",
            [&](GAsyncReadyCallback answered, gpointer data) {
                secret_service_clear(service.get(), &productSchema(), attributes, nullptr, answered, data);
            },
            [&](GAsyncResult *result) {
                GError *error = nullptr;
                // False without an error: there was nothing to remove.
                secret_service_clear_finish(service.get(), result, &error);
                throwIfFailed("remove", error);
            });
    });
}

void SecretServiceStore::abandon()
{
    m_calls->abandon();
}
