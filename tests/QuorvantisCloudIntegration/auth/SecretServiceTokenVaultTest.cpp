// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisCloudIntegration/auth/SecretServiceTokenVault.h>

#include <QuorvantisFoundation/Sha256.h>

#include <tests/QuorvantisCloudIntegration/CloudOutcome.h>
#include <tests/support/FakeSecretStore.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace secret_service_token_vault_test {

// Checks the token vault against a fake secret store that the tests can inspect and set to refuse
// chosen operations. The vault is driven through load, save and deleteItem, while the tests look
// straight at the store's items and call counts. A read is first tried without interaction, and
// what that attempt reports decides whether an interactive one follows. Records a test needs are
// saved before the refusals are set, because the refusals would hit that save too.
const QString kAuthority = QStringLiteral("quorvantis-broker-v1\nproduction\nhttps://host/api/v1/");
const QString kService = QStringLiteral("com.tavro.quorvantis.app.auth.broker-v1");

TEST(SecretServiceTokenVaultTest, KeepsTheRecordUnderTheServiceAndTheNamespaceDigest)
{
    const auto store = std::make_shared<FakeSecretStore>();
    SecretServiceTokenVault vault(store);
    // A missing record is an empty result and not an error, and deleting one is accepted, so
    // callers need not check first.
    EXPECT_EQ(vault.load(kAuthority), std::nullopt);
    EXPECT_NO_THROW(vault.deleteItem(kAuthority));

    vault.save(QByteArrayLiteral("first"), kAuthority);
    vault.save(QByteArrayLiteral("second"), kAuthority);
    // The second save replaced the first under the same key. The assertion is fatal because
    // firstKey and first below need an item to be there.
    ASSERT_EQ(store->items.size(), 1);
    const auto key = store->items.firstKey();
    EXPECT_EQ(key.first, kService);
    // The authority holds line breaks and an address, so its digest serves as the key. The hash
    // covers the UTF-8 bytes of the whole text, which is why the longer authority below finds
    // nothing.
    EXPECT_EQ(key.second, sha256Hex(kAuthority.toUtf8()));
    EXPECT_EQ(store->items.first().label, QStringLiteral("Quorvantis sign-in"));
    EXPECT_EQ(vault.load(kAuthority), QByteArrayLiteral("second"));
    EXPECT_EQ(vault.load(kAuthority + QStringLiteral("other")), std::nullopt);

    vault.deleteItem(kAuthority);
    EXPECT_TRUE(store->items.isEmpty());
}

TEST(SecretServiceTokenVaultTest, EachRefusalHasItsSentence)
{
    using Operation = FakeSecretStore::Operation;
    enum class Call { load, save, deleteItem };
    struct Row {
        const char *name;
        std::set<Operation> failing;
        // Decides which sentence a refused store gives: update when a record is already there,
        // save when there is none.
        bool itemExists;
        Call call;
        std::string expected;
    };
    const std::string read = "Quorvantis could not read its sign-in from the keyring.";
    const std::string update = "Quorvantis could not update its sign-in in the keyring.";
    const std::string save = "Quorvantis could not save its sign-in to the keyring.";
    const std::string remove = "Quorvantis could not remove its sign-in from the keyring.";
    // Rows that refuse a lookup list both reads, because an interactive read may follow a failed
    // quiet one and would succeed. A save whose lookup fails cannot tell whether a record exists
    // and reports an update, even though none is stored here. The removal of a missing item still
    // reaches the store, so its refusal is reported too.
    const Row rows[] = {
        {"a refused read", {Operation::loadWithoutInteraction, Operation::load}, true, Call::load, read},
        {"a refused store of an existing item", {Operation::store}, true, Call::save, update},
        {"a refused store of a new item", {Operation::store}, false, Call::save, save},
        {"a refused lookup before a store", {Operation::loadWithoutInteraction, Operation::load}, false, Call::save, update},
        {"a refused removal", {Operation::remove}, true, Call::deleteItem, remove},
        {"a refused removal of a missing item", {Operation::remove}, false, Call::deleteItem, remove},
        {"a refused lookup before a removal", {Operation::loadWithoutInteraction, Operation::load}, true, Call::deleteItem,
         remove},
    };
    for (const Row &row : rows) {
        const auto store = std::make_shared<FakeSecretStore>();
        SecretServiceTokenVault vault(store);
        if (row.itemExists)
            vault.save(QByteArrayLiteral("kept"), kAuthority);
        // A copy taken before the refused call, to show that the call neither added nor removed a
        // record.
        const auto itemsBefore = store->items;
        // Set after the save above, which would otherwise be refused itself.
        store->failing = row.failing;
        const std::string error = productErrorOf([&] {
            switch (row.call) {
            case Call::load:
                vault.load(kAuthority);
                break;
            case Call::save:
                vault.save(QByteArrayLiteral("new"), kAuthority);
                break;
            case Call::deleteItem:
                vault.deleteItem(kAuthority);
                break;
            }
        });
        EXPECT_EQ(error, row.expected) << row.name;
        EXPECT_EQ(store->items.size(), itemsBefore.size()) << row.name;
        if (row.itemExists) {
            // The count alone would miss a refused save that had still overwritten the secret with
            // the new one.
            EXPECT_EQ(store->items.first().secret, QByteArrayLiteral("kept")) << row.name;
        }
    }
}

TEST(SecretServiceTokenVaultTest, OnlyALockedStoreIsAskedThroughThePromptAndTheWaitIsTold)
{
    using Operation = FakeSecretStore::Operation;
    using Condition = SecretStoreError::Condition;
    struct Row {
        const char *name;
        std::optional<Condition> quietReadFails;
        int prompts;             // interactive reads
        QList<bool> waits;       // what the observer was told
        bool read;               // the record came back
    };
    // A locked store gets one interactive read, with the observer told true before it and false
    // after it. Another failure leads to the interactive read as well, but no wait is announced.
    // Where there is no service, asking again is pointless and the load fails at once.
    const Row rows[] = {
        {"an open store", std::nullopt, 0, {}, true},
        {"a locked store", Condition::interactionNotAllowed, 1, {true, false}, true},
        {"a slow store", Condition::other, 1, {}, true},
        {"no store at all", Condition::noService, 0, {}, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto store = std::make_shared<FakeSecretStore>();
        SecretServiceTokenVault vault(store);
        vault.save(QByteArrayLiteral("kept"), kAuthority);
        QList<bool> waits;
        vault.setUnlockWaitObserver([&](bool waiting) { waits.append(waiting); });
        // The save above looks the record up as well, so its calls are cleared to leave those of
        // the load.
        store->calls.clear();
        if (row.quietReadFails) {
            // The interactive read is left working, so the outcome depends on whether the vault
            // goes on to it.
            store->failing = {Operation::loadWithoutInteraction};
            store->failure = *row.quietReadFails;
        }
        // If the load throws, the comparison inside is skipped and the sentence ends up in error,
        // which the next line holds against the row.
        const std::string error = productErrorOf([&] { EXPECT_EQ(vault.load(kAuthority), QByteArrayLiteral("kept")); });
        EXPECT_EQ(error.empty(), row.read);
        EXPECT_EQ(store->calls[Operation::load], row.prompts);
        EXPECT_EQ(waits, row.waits);
    }
}

}
