// SPDX-License-Identifier: GPL-3.0-or-later
#include "SecretServiceStore.h"

#include <libsecret/secret.h>

#include <QLoggingCategory>

#include <memory>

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
struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct GHashTableUnref {
    void operator()(GHashTable *table) const { g_hash_table_unref(table); }
};
struct SecretValueUnref {
    void operator()(SecretValue *value) const { secret_value_unref(value); }
};

// The attributes of `key`, pointing into `service` and `account`, which must outlive the table.
std::unique_ptr<GHashTable, GHashTableUnref> attributesOf(const QByteArray &service, const QByteArray &account)
{
    std::unique_ptr<GHashTable, GHashTableUnref> attributes(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(attributes.get(), const_cast<char *>("service"), const_cast<char *>(service.constData()));
    g_hash_table_insert(attributes.get(), const_cast<char *>("account"), const_cast<char *>(account.constData()));
    return attributes;
}

// Throws the failure of `operation` that libsecret reported in `error`, logged without the secret.
void throwIfFailed(const char *operation, GError *error)
{
    if (!error)
        return;
    const std::unique_ptr<GError, GErrorFree> owned(error);
    const QString detail = QString::fromUtf8(owned->message);
    qCWarning(secretsLog).noquote() << "The Secret Service could not" << operation << "an item:" << detail;
    throw SecretStoreError(detail);
}

// The Secret Service itself, never libsecret's other back ends: SECRET_BACKEND or a sandbox would
// send the secret_password calls to a file, and a secret has no place outside the keyring.
std::unique_ptr<SecretService, GObjectUnref> connectedService(const char *operation)
{
    GError *error = nullptr;
    std::unique_ptr<SecretService, GObjectUnref> service(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error));
    throwIfFailed(operation, error);
    if (!service)
        throw SecretStoreError(QStringLiteral("No Secret Service is available."));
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

} // namespace

std::optional<QByteArray> SecretServiceStore::load(const SecretStoreKey &key)
{
    const auto service = connectedService("read");
    return withAttributes(key, [&](GHashTable *attributes) -> std::optional<QByteArray> {
        GError *error = nullptr;
        // A locked item is unlocked first, through the desktop's prompt.
        const std::unique_ptr<SecretValue, SecretValueUnref> value(
            secret_service_lookup_sync(service.get(), &productSchema(), attributes, nullptr, &error));
        throwIfFailed("read", error);
        if (!value)
            return std::nullopt;
        gsize length = 0;
        const gchar *bytes = secret_value_get(value.get(), &length);
        return QByteArray(bytes, qsizetype(length));
    });
}

void SecretServiceStore::store(const SecretStoreKey &key, const QByteArray &secret, const QString &label)
{
    const auto service = connectedService("store");
    const std::unique_ptr<SecretValue, SecretValueUnref> value(
        secret_value_new(secret.constData(), gssize(secret.size()), "application/octet-stream"));
    const QByteArray labelText = label.toUtf8();
    withAttributes(key, [&](GHashTable *attributes) {
        GError *error = nullptr;
        // Replaces the secret of an item with the same attributes; a locked collection is
        // unlocked first, through the desktop's prompt.
        secret_service_store_sync(service.get(), &productSchema(), attributes, SECRET_COLLECTION_DEFAULT,
                                  labelText.constData(), value.get(), nullptr, &error);
        throwIfFailed("store", error);
    });
}

void SecretServiceStore::remove(const SecretStoreKey &key)
{
    const auto service = connectedService("remove");
    withAttributes(key, [&](GHashTable *attributes) {
        GError *error = nullptr;
        // False without an error: there was nothing to remove.
        secret_service_clear_sync(service.get(), &productSchema(), attributes, nullptr, &error);
        throwIfFailed("remove", error);
    });
}
