// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConfigurationFiles.h"

#include <QuorvantisLib/configuration/OpenAIAPIKeyStore.h>
#include <QuorvantisLib/diagnostics/NativeAppLog.h>

#include <QuorvantisFoundation/FilePaths.h>
#include <QuorvantisFoundation/Uuid.h>

#include <tests/support/FakeSecretStore.h>
#include <tests/support/FileModes.h>
#include <tests/support/ThrownError.h>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace OpenAIAPIKeyStoreTest {

using namespace ConfigurationFiles;
using Operation = FakeSecretStore::Operation;

// Checks where the OpenAI key, the language and the model settings are read from, and what saving
// does to each place. A key is looked for in the environment, the keyring, the preferences value,
// config.json and then the env files under .secrets, and the first one that is not blank wins.
// Saving goes to the keyring first and clears the older places after that, so a refusal leaves
// them untouched. Tables with a new home per row cover the reading order, while the saving tests
// compare bytes, modes and stored items. This pair is the service and account under which the key
// is filed.
const QPair<QString, QString> kItem { QStringLiteral("tavro.credentials.openai.api-key"),
    QStringLiteral("openai/api_key") };

// GoogleTest builds a new fixture for each test, so home, store and suite name are never shared
// between tests. Tests that loop over files make a further home per case.
class OpenAIAPIKeyStoreTest : public testing::Test {
protected:
    // Opens the suite by the same name and folder on each call, so a value written through one
    // call is there for the next and tests need not hold on to a handle.
    std::shared_ptr<PreferencesSuite> defaults() const
    {
        return PreferencesSuite::open(suiteName, home.filePath(QStringLiteral("preferences")));
    }

    // A file that is absent or not a JSON object gives an empty object, so this proves something
    // only when compared with an object that has entries.
    QJsonObject configDocument() const
    {
        return QJsonDocument::fromJson(readFile(home.filePath(kConfigPath))).object();
    }

    TemporaryHome home;
    FakeSecretStore secrets;
    // Fixed for the life of the fixture, because defaults() has to reach the same suite every
    // time.
    const QString suiteName = QStringLiteral("key-store-test.") + newUuidText();
};

// Many rows also fill a source further down the order, so that a wrong order shows up as the wrong
// key and not just as a missing one.
TEST_F(OpenAIAPIKeyStoreTest, KeyComesFromTheFirstSourceThatHoldsOne)
{
    // The path is relative to the home of the case.
    struct File {
        const char *path;
        const char *contents;
    };
    struct Case {
        const char *name;
        QProcessEnvironment environment;
        // The keyring item as the loader reads it; `loaderFails` makes it throw instead.
        std::optional<QString> keyring;
        // Needed beside the optional because an absent item and a failing read are different
        // events, even though the lookup goes on after both.
        bool loaderFails;
        // Handed to load as a value, so no preferences suite takes part in this test.
        std::optional<QString> defaultsValue;
        std::vector<File> files;
        // An empty text stands for no key found in any source.
        const char *key;
    };
    const char *config = ".tavro/quorvantis/config.json";
    // In the openAIEntryBeforeTheProductEntry row the blank preference is passed over, and "
    // sk-openai-entry " is trimmed and beats both api_key and the secrets file. A leading dollar
    // names a variable: " $MY_KEY " is trimmed, looked up and its value trimmed to sk-referenced.
    // An unset name falls through to the next entry, a dollar alone is itself the key, and ${X}
    // asks for a variable called {X}, braces included.
    const Case cases[] = {
        { "blankFirstVariableGivesTheSecond",
            environmentOf({ { "QUORVANTIS_OPENAI_API_KEY", "   " }, { "OPENAI_API_KEY", "  sk-open  " } }), {}, false,
            {}, {}, "sk-open" },
        { "allThreeVariablesGiveTheFirst",
            environmentOf({ { "QUORVANTIS_OPENAI_API_KEY", "sk-own" }, { "OPENAI_API_KEY", "sk-open" },
                { "QUORVANTIS_API_KEY", "sk-product" } }),
            QStringLiteral("sk-keyring"), false, QStringLiteral("sk-defaults"), {}, "sk-own" },
        { "thirdVariable", environmentOf({ { "QUORVANTIS_API_KEY", " sk-product " } }), QStringLiteral("sk-keyring"),
            false, {}, {}, "sk-product" },
        { "keyringBeforeDefaultsAndFiles", {}, QStringLiteral(" sk-keyring\n"), false, QStringLiteral("sk-defaults"),
            { { config, R"({"openai_api_key": "sk-config"})" } }, "sk-keyring" },
        { "blankKeyringGivesTheDefaults", {}, QStringLiteral("  "), false, QStringLiteral(" sk-defaults "), {},
            "sk-defaults" },
        { "failingKeyringGivesTheDefaults", {}, {}, true, QStringLiteral("sk-defaults"), {}, "sk-defaults" },
        { "openAIEntryBeforeTheProductEntry", {}, {}, false, QStringLiteral(" "),
            { { config, R"({"api_key": "sk-product-entry", "openai_api_key": " sk-openai-entry "})" },
                { ".secrets/keys.env", "QUORVANTIS_API_KEY=sk-file" } },
            "sk-openai-entry" },
        { "productEntryBeforeTheSecrets", {}, {}, false, {},
            { { config, R"({"api_key": "sk-product-entry", "openai_api_key": 7})" },
                { ".secrets/keys.env", "QUORVANTIS_API_KEY=sk-file" } },
            "sk-product-entry" },
        { "unsetReferenceFallsThrough", {}, {}, false, {},
            { { config, R"({"openai_api_key": "$UNSET", "api_key": "sk-product-entry"})" } }, "sk-product-entry" },
        { "referenceResolved", environmentOf({ { "MY_KEY", " sk-referenced " } }), {}, false, {},
            { { config, R"({"openai_api_key": " $MY_KEY "})" } }, "sk-referenced" },
        { "loneDollarIsTheKey", {}, {}, false, {}, { { config, R"({"openai_api_key": "$"})" } }, "$" },
        { "bracesBelongToTheName", environmentOf({ { "{X}", "sk-braced" }, { "X", "sk-plain" } }), {}, false, {},
            { { config, R"({"openai_api_key": "${X}"})" } }, "sk-braced" },
        { "firstFileWithABlankKeyGivesTheNext", {}, {}, false, {},
            { { ".secrets/a.env", "QUORVANTIS_API_KEY=   \n" }, { ".secrets/b/c.env", "OPENAI_API_KEY=sk-second" } },
            "sk-second" },
        { "productNameBeforeOpenAIName", {}, {}, false, {},
            { { ".secrets/a.env", "OPENAI_API_KEY=sk-openai\nQUORVANTIS_API_KEY=sk-product" } }, "sk-product" },
        { "ownKeyNameIsNotReadFromFiles", {}, {}, false, {},
            { { ".secrets/a.env", "QUORVANTIS_OPENAI_API_KEY=sk-own" } }, "" },
        { "hiddenFilesAndFoldersAreNeverRead", {}, {}, false, {},
            { { ".secrets/.hidden.env", "OPENAI_API_KEY=sk-hidden" },
                { ".secrets/.folder/keys.env", "OPENAI_API_KEY=sk-hidden" } },
            "" },
        { "onlyEnvFilesAreRead", {}, {}, false, {},
            { { ".secrets/keys.ENV", "OPENAI_API_KEY=sk-upper" }, { ".secrets/keys.txt", "OPENAI_API_KEY=sk-text" } },
            "" },
        { "notUtf8FileIsSkipped", {}, {}, false, {},
            { { ".secrets/a.env", "OPENAI_API_KEY=\xff\xfe" }, { ".secrets/b.env", "OPENAI_API_KEY=sk-valid" } },
            "sk-valid" },
        { "nothingAnywhere", {}, {}, false, {}, {}, "" },
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A new home per row, since files left by an earlier row would act as extra sources.
        const TemporaryHome caseHome;
        for (const File &file : testCase.files)
            writeFile(caseHome, QString::fromUtf8(file.path), QByteArray(file.contents));
        const OpenAIAPIKeyStore::KeychainLoader loader = [&]() -> std::optional<QString> {
            // Throws a plain runtime_error, not the store's own failure type, and load must still
            // carry on to the preferences value.
            if (testCase.loaderFails)
                throw std::runtime_error("locked");
            return testCase.keyring;
        };
        EXPECT_EQ(
            OpenAIAPIKeyStore::load(caseHome.path(), testCase.environment, testCase.defaultsValue, secrets, loader),
            QString::fromUtf8(testCase.key));
    }
    // Compares the whole map, so no test code before this may index it: indexing would insert a
    // zero entry and make the maps differ.
    EXPECT_EQ(secrets.calls, (std::map<Operation, int> {})) << "a loader stands in for the keyring";
}

// The home path decides whether the keyring is asked, and it is compared as text: the user's home
// with a slash appended gets 0 reads and falls to the preferences value.
TEST_F(OpenAIAPIKeyStoreTest, KeyringIsReadWithoutAPromptOnlyForTheUsersOwnHome)
{
    struct Case {
        const char *name;
        QString homePath;
        bool failing;
        int reads;
        const char *key;
    };
    const Case cases[] = {
        { "usersHome", userHomeDirectory(), false, 1, "sk-keyring" },
        { "usersHomeWithATrailingSlash", userHomeDirectory() + u'/', false, 0, "sk-defaults" },
        { "anotherHome", home.path(), false, 0, "sk-defaults" },
        { "lockedKeyringGoesOn", userHomeDirectory(), true, 1, "sk-defaults" },
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A store per case, so that its call counts start from zero.
        FakeSecretStore store;
        store.items.insert(kItem, { QByteArrayLiteral("sk-keyring"), QStringLiteral("Quorvantis OpenAI key") });
        if (testCase.failing) {
            // The refused read still counts as a call, which is why the locked case expects 1 read
            // together with the fallback key.
            store.failing = { Operation::loadWithoutInteraction };
            store.failure = SecretStoreError::Condition::interactionNotAllowed;
        }
        // The defaults value ends the lookup before the files of the real home are read.
        EXPECT_EQ(OpenAIAPIKeyStore::load(testCase.homePath, {}, QStringLiteral("sk-defaults"), store),
            QString::fromUtf8(testCase.key));
        EXPECT_EQ(store.calls[Operation::loadWithoutInteraction], testCase.reads);
        // Checked in the locked case too, where retrying with a prompt would be the tempting next
        // step.
        EXPECT_EQ(store.calls[Operation::load], 0) << "the lookup may never prompt";
    }
}

TEST_F(OpenAIAPIKeyStoreTest, KeychainReadGivesTheStoredTextOrNothingAndFailsOtherwise)
{
    // The spaces and the newline must come back unchanged. Trimming belongs to load, which turns
    // the loader's " sk-keyring\n" into sk-keyring.
    secrets.items.insert(kItem, { QByteArrayLiteral("  sk-spaced \n"), QString() });
    // The flag picks the store operation: false reads without interaction and true uses the read
    // that may prompt. The two counters below confirm one call of each.
    EXPECT_EQ(OpenAIAPIKeyStore::loadKeychain(false, secrets), QStringLiteral("  sk-spaced \n"));
    EXPECT_EQ(OpenAIAPIKeyStore::loadKeychain(true, secrets), QStringLiteral("  sk-spaced \n"));
    EXPECT_EQ(secrets.calls[Operation::loadWithoutInteraction], 1);
    EXPECT_EQ(secrets.calls[Operation::load], 1);

    // The length is given explicitly: three characters and two bytes that are not valid UTF-8.
    // Such an item reads as absent, with neither an exception nor replacement characters.
    secrets.items.insert(kItem, { QByteArray("sk-\xff\xfe", 5), QString() });
    EXPECT_EQ(OpenAIAPIKeyStore::loadKeychain(true, secrets), std::nullopt);
    secrets.items.clear();
    EXPECT_EQ(OpenAIAPIKeyStore::loadKeychain(true, secrets), std::nullopt);

    // A refused read has to be distinguishable from an absent item, so it throws where the cases
    // above return nullopt.
    secrets.failing = { Operation::load };
    secrets.failure = SecretStoreError::Condition::dismissed;
    // Written out instead of using thrownDescription because the status and the condition are
    // checked as well as the message.
    try {
        OpenAIAPIKeyStore::loadKeychain(true, secrets);
        // Reached only when nothing was thrown. An exception of another type passes the handler
        // and makes GoogleTest fail the test.
        ADD_FAILURE() << "a refused read returned";
    } catch (const OpenAIAPIKeyStore::KeychainFailure &failure) {
        EXPECT_EQ(failure.description(),
            QStringLiteral("Could not access the OpenAI key in the keyring (The fake store refused.)."));
        // The bare reason from the store, which the description wraps in a full sentence.
        EXPECT_EQ(failure.status(), QStringLiteral("The fake store refused."));
        EXPECT_EQ(failure.condition(), SecretStoreError::Condition::dismissed);
    }
}

TEST_F(OpenAIAPIKeyStoreTest, SavingAKeyKeepsItInTheKeyringAndRetiresTheOlderPlaces)
{
    // Both key entries are present beside an unrelated one, so the save must remove exactly two
    // and carry the language over.
    writeFile(home, kConfigPath, R"({"api_key": "old", "language": "de", "openai_api_key": "older"})");
    defaults()->setText(OpenAIAPIKeyStore::kDefaultsKey, QStringLiteral("oldest"));
    defaults()->setText(QStringLiteral("other"), QStringLiteral("kept"));

    OpenAIAPIKeyStore::save(QStringLiteral("  sk-new \n"), home.path(), *defaults(), secrets);
    ASSERT_TRUE(secrets.items.contains(kItem));
    EXPECT_EQ(secrets.items[kItem].secret, QByteArrayLiteral("sk-new"));
    EXPECT_EQ(secrets.items[kItem].label, QStringLiteral("Quorvantis OpenAI key"));
    EXPECT_EQ(configDocument(), QJsonObject({ { QStringLiteral("language"), QStringLiteral("de") } }));
    // The value must be gone, not blank, hence storedValue and not a comparison with an empty
    // text.
    EXPECT_EQ(defaults()->storedValue(OpenAIAPIKeyStore::kDefaultsKey), std::nullopt);
    EXPECT_EQ(defaults()->textValue(QStringLiteral("other")), QStringLiteral("kept"));

    // A blank key removes the item; a document without either key entry is not written.
    const QByteArray withoutKeys = readFile(home.filePath(kConfigPath));
    // The struct keyword is required because stat is also the name of the function called below.
    struct stat before { };
    ASSERT_EQ(::stat(QFile::encodeName(home.filePath(kConfigPath)).constData(), &before), 0);
    // The blank text is trimmed to nothing, which turns the save into a removal.
    OpenAIAPIKeyStore::save(QStringLiteral(" \t"), home.path(), *defaults(), secrets);
    EXPECT_FALSE(secrets.items.contains(kItem));
    struct stat after { };
    ASSERT_EQ(::stat(QFile::encodeName(home.filePath(kConfigPath)).constData(), &after), 0);
    // A file written anew and renamed over the old one gets another inode number even if its bytes
    // are the same, which the comparison of contents below can't notice.
    EXPECT_EQ(after.st_ino, before.st_ino) << "a document without key entries was rewritten";
    EXPECT_EQ(readFile(home.filePath(kConfigPath)), withoutKeys);
}

// The older places may be cleared only after the keyring has accepted the change. In the other
// order a refusal would lose the one copy of the key that still existed.
TEST_F(OpenAIAPIKeyStoreTest, KeyringFailureEndsTheSaveAndChangesNothingElse)
{
    const QByteArray document = R"({"openai_api_key": "older"})";
    writeFile(home, kConfigPath, document);
    defaults()->setText(OpenAIAPIKeyStore::kDefaultsKey, QStringLiteral("oldest"));
    // Saving a text uses the store operation and saving an empty one uses remove, so both branches
    // are made to fail in turn.
    for (const Operation refused : { Operation::store, Operation::remove }) {
        // Assignment replaces the set, so just one operation refuses in each round.
        secrets.failing = { refused };
        const QString key = refused == Operation::store ? QStringLiteral("sk-new") : QString();
        EXPECT_EQ(thrownDescription([&] { OpenAIAPIKeyStore::save(key, home.path(), *defaults(), secrets); }),
            QStringLiteral("Could not access the OpenAI key in the keyring (The fake store refused.)."));
        // Compares the bytes, so a rewrite that only changed the formatting would fail too.
        EXPECT_EQ(readFile(home.filePath(kConfigPath)), document);
        EXPECT_EQ(defaults()->textValue(OpenAIAPIKeyStore::kDefaultsKey), QStringLiteral("oldest"));
    }
}

TEST_F(OpenAIAPIKeyStoreTest, LanguageIsTheFirstSetSourceNormalised)
{
    struct Case {
        const char *name;
        QProcessEnvironment environment;
        std::optional<QString> stored;
        // An empty text is still written as an empty file, which then counts as a document without
        // a language.
        const char *document;
        const char *language;
    };
    // In the storedSecond row the blank variable is skipped, " FR\n" becomes fr and the document's
    // it is not reached. A reference in the document is resolved before lower-casing: $LANG_REF
    // gives Pt and then pt. A number in place of the text counts as no entry, which leaves en.
    const Case cases[] = {
        { "environmentFirst", environmentOf({ { "QUORVANTIS_LANGUAGE", "  DE " } }), QStringLiteral("fr"),
            R"({"language": "it"})", "de" },
        { "storedSecond", environmentOf({ { "QUORVANTIS_LANGUAGE", " " } }), QStringLiteral(" FR\n"),
            R"({"language": "it"})", "fr" },
        { "documentThird", {}, QStringLiteral(""), R"({"language": " IT "})", "it" },
        { "documentReference", environmentOf({ { "LANG_REF", "Pt" } }), {}, R"({"language": "$LANG_REF"})", "pt" },
        { "autoStaysAuto", {}, QStringLiteral("AUTO"), "", "auto" },
        { "nothingIsEnglish", {}, {}, "", "en" },
        { "documentOfAnotherTypeIsAbsent", {}, {}, R"({"language": 3})", "en" },
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const TemporaryHome caseHome;
        writeFile(caseHome, kConfigPath, testCase.document);
        EXPECT_EQ(OpenAIAPIKeyStore::loadLanguage(caseHome.path(), testCase.environment, testCase.stored),
            QString::fromUtf8(testCase.language));
    }
    // The word auto is a valid setting but not a language, so the hint for it is empty; other
    // values are trimmed and lower-cased.
    EXPECT_EQ(OpenAIAPIKeyStore::languageHint(u" AUTO "), QString());
    EXPECT_EQ(OpenAIAPIKeyStore::languageHint(u" Ko "), QStringLiteral("ko"));
}

TEST_F(OpenAIAPIKeyStoreTest, SavingTheLanguageWritesAPrivateSortedDocument)
{
    // Under this mask plain creation would give folders 0755 and files 0644, so the 0700 and 0600
    // below can come only from modes the store asks for itself.
    const ScopedUmask umask(022);
    OpenAIAPIKeyStore::saveLanguage(QStringLiteral(" DE "), home.path());
    EXPECT_EQ(fileMode(home.filePath(QStringLiteral(".tavro"))), 0700);
    EXPECT_EQ(fileMode(home.filePath(QStringLiteral(".tavro/quorvantis"))), 0700);
    EXPECT_EQ(fileMode(home.filePath(kConfigPath)), 0600);
    // Pins the exact bytes: an indent of four spaces, the normalised value and a closing newline.
    EXPECT_EQ(readFile(home.filePath(kConfigPath)), QByteArray("{\n    \"language\": \"de\"\n}\n"));

    // Other entries are carried through, sorted; "auto" in any case removes the entry.
    writeFile(home, kConfigPath, R"({"zeta": {"b": 1}, "language": "fr", "alpha": [1]})");
    // Widens the mode first, so that the 0600 checked below has to come from the second save.
    ASSERT_EQ(::chmod(QFile::encodeName(home.filePath(kConfigPath)).constData(), 0644), 0);
    OpenAIAPIKeyStore::saveLanguage(QStringLiteral("AuTo"), home.path());
    // The alpha entry now precedes zeta although the file had them the other way round, and nested
    // values survive with their types.
    EXPECT_EQ(readFile(home.filePath(kConfigPath)),
        QByteArray("{\n    \"alpha\": [\n        1\n    ],\n    \"zeta\": {\n        \"b\": 1\n    }\n}\n"));
    EXPECT_EQ(fileMode(home.filePath(kConfigPath)), 0600);
    // With the entry removed, loading gives the default en and not auto.
    EXPECT_EQ(OpenAIAPIKeyStore::loadLanguage(home.path(), {}, std::nullopt), QStringLiteral("en"));
}

TEST_F(OpenAIAPIKeyStoreTest, AFolderThatIsThereKeepsItsMode)
{
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral(".tavro/quorvantis"))));
    // Set explicitly so that the starting mode does not depend on the umask of the test run.
    ASSERT_EQ(::chmod(QFile::encodeName(home.filePath(QStringLiteral(".tavro/quorvantis"))).constData(), 0755), 0);
    OpenAIAPIKeyStore::saveLanguage(QStringLiteral("de"), home.path());
    // Only folders that the store creates get 0700; one that exists keeps its 0755, while the file
    // inside is still private.
    EXPECT_EQ(fileMode(home.filePath(QStringLiteral(".tavro/quorvantis"))), 0755);
    EXPECT_EQ(fileMode(home.filePath(kConfigPath)), 0600);
}

TEST_F(OpenAIAPIKeyStoreTest, UnreadableDocumentIsKeptBesideTheNewOne)
{
    // Kept as they are: a cut document, one whose top level is not an object, and one past the
    // size the store reads.
    const QByteArray damaged[] = { QByteArrayLiteral("{\"openai_api_key\": \"sk-cut"),
        QByteArrayLiteral("[\"not an object\"]"),
        "{\"language\": \"fr\", \"padding\": \"" + QByteArray(1024 * 1024, 'x') + "\"}" };
    // The third document is well-formed JSON. Its padding alone is 1024 * 1024 = 1048576 bytes and
    // the text around it pushes it past that, so its size is the sole reason it can't be read.
    for (const QByteArray &bytes : damaged) {
        // Cuts the label to 40 bytes, since a failure would otherwise print the whole padded
        // document.
        SCOPED_TRACE(bytes.left(40).toStdString());
        const TemporaryHome caseHome;
        writeFile(caseHome, kConfigPath, bytes);
        const QString folder = caseHome.filePath(QStringLiteral(".tavro/quorvantis"));

        // The key save finds no key entry in it and leaves it alone.
        OpenAIAPIKeyStore::save(QString(), caseHome.path(), *defaults(), secrets);
        EXPECT_EQ(readFile(caseHome.filePath(kConfigPath)), bytes);

        // Unlike the key save, this one has something to write, so the old bytes must be moved to
        // a name of their own before config.json is replaced.
        OpenAIAPIKeyStore::saveLanguage(QStringLiteral("de"), caseHome.path());
        const QStringList kept = QDir(folder).entryList({ QStringLiteral("config.json.unreadable-*") }, QDir::Files);
        // Must be fatal, because the checks below call first(), which needs a list that is not
        // empty.
        ASSERT_EQ(kept.size(), 1) << kept.join(u' ').toStdString();
        // The suffix is eight digits, a T, six digits and a Z. The backslashes are doubled once
        // for C++, and the dots are escaped so that they match just dots.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^config\\.json\\.unreadable-\\d{8}T\\d{6}Z$"))
                        .match(kept.first())
                        .hasMatch());
        EXPECT_EQ(readFile(folder + u'/' + kept.first()), bytes);
        // The kept copy may hold a key, as the first document does, so it has to be private like
        // the new file.
        EXPECT_EQ(fileMode(folder + u'/' + kept.first()), 0600);
        // The new document starts from nothing: the fr and the padding of the third one are not
        // carried over.
        EXPECT_EQ(readFile(caseHome.filePath(kConfigPath)), QByteArray("{\n    \"language\": \"de\"\n}\n"));
        // Log lines may still be on their way to the file, so reading it without this wait could
        // miss the one checked next.
        NativeAppLog::waitForWrites();
        // Looks for the message within the file, so text before it on the line doesn't matter. It
        // must name the kept copy and end the line.
        EXPECT_TRUE(readFile(folder + QStringLiteral("/Quorvantis.log"))
                        .contains("config.json could not be read; kept it as " + kept.first().toUtf8() + "\n"));
    }
}

TEST_F(OpenAIAPIKeyStoreTest, ProcessingSettingsComeFromTheEnvironmentThenTheDocument)
{
    // Kept as compact JSON on one line, because the setting is compared as text and a space after
    // a comma would already be a difference.
    const QString defaultTriggers = QStringLiteral(
        R"(["say it better","rewrite this","make it sound","clean this up","fix this","rephrase","write it properly","make it professional","improve this","polish this"])");
    // Filled by position, so these values must follow the order in which the members are declared.
    const ProcessingModelSelection defaultSelection { QString(), QStringLiteral("gpt-4o-transcribe"),
        QStringLiteral("gpt-4o"), QStringLiteral("gpt-4o"), QStringLiteral("gpt-4o-mini"), defaultTriggers,
        QStringLiteral("{}") };
    struct Case {
        const char *name;
        QProcessEnvironment environment;
        const char *document;
        // Edits a copy of the defaults, so a row states just what differs from them and an empty
        // function means that the defaults stand.
        std::function<void(ProcessingModelSelection &)> expectedChange;
    };
    // One wrong element discards the whole setting: ["tidy", 3] gives the default triggers, not
    // ["tidy"]. An empty list is a real choice and stays []. If enhancement_model is given without
    // a transcriber_model, " gpt-x " is trimmed and sets both. Unlike keys and language, $REF is
    // not looked up here, so the model name stays $REF even though REF has a value.
    const Case cases[] = {
        { "defaults", {}, "", [](ProcessingModelSelection &) {} },
        { "emptyTriggers", {}, R"({"enhance_triggers": []})",
            [](auto &s) { s.enhanceTriggersJSON = QStringLiteral("[]"); } },
        { "triggersAndTransforms", {}, R"({"enhance_triggers": ["tidy", "wörd"], "keyword_transforms": {"a": "b"}})",
            [](auto &s) {
                s.enhanceTriggersJSON = QStringLiteral(R"(["tidy","wörd"])");
                s.keywordTransformsJSON = QStringLiteral(R"({"a":"b"})");
            } },
        { "numberAmongTriggersAndTransforms", {},
            R"({"enhance_triggers": ["tidy", 3], "keyword_transforms": {"a": "b", "c": 1}})",
            [](ProcessingModelSelection &) {} },
        { "transcriberTakesTheEnhancementModel", {}, R"({"enhancement_model": " gpt-x "})",
            [](auto &s) { s.enhancementModel = s.transcriberModel = QStringLiteral("gpt-x"); } },
        { "documentModelsAndPromptTrimmedNotResolved", environmentOf({ { "REF", "resolved" } }),
            R"({"transcription_model": "$REF", "transcriber_model": "t-doc", "intent_model": " i-doc ", "transcription_prompt": " Names: Ada "})",
            [](auto &s) {
                s.transcriptionModel = QStringLiteral("$REF");
                s.transcriberModel = QStringLiteral("t-doc");
                s.intentModel = QStringLiteral("i-doc");
                s.transcriptionPrompt = QStringLiteral("Names: Ada");
            } },
        { "environmentOverridesTheDocument",
            environmentOf({ { "QUORVANTIS_MODEL", " m-env " }, { "QUORVANTIS_TRANSCRIBER_MODEL", "t-env" },
                { "QUORVANTIS_ENHANCEMENT_MODEL", "e-env" }, { "QUORVANTIS_INTENT_MODEL", "i-env" },
                { "QUORVANTIS_TRANSCRIPTION_PROMPT", "p-env" } }),
            R"({"transcription_model": "m-doc", "transcriber_model": "t-doc", "enhancement_model": "e-doc", "intent_model": "i-doc", "transcription_prompt": "p-doc"})",
            [](auto &s) {
                // Every field set here also has a value in the document, so one that ignored its
                // variable would show up as a -doc name.
                s.transcriptionModel = QStringLiteral("m-env");
                s.transcriberModel = QStringLiteral("t-env");
                s.enhancementModel = QStringLiteral("e-env");
                s.intentModel = QStringLiteral("i-env");
                s.transcriptionPrompt = QStringLiteral("p-env");
            } },
        { "blankEnvironmentFallsToTheDocument", environmentOf({ { "QUORVANTIS_MODEL", "  " } }),
            R"({"transcription_model": "m-doc"})", [](auto &s) { s.transcriptionModel = QStringLiteral("m-doc"); } },
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const TemporaryHome caseHome;
        writeFile(caseHome, kConfigPath, testCase.document);
        // A copy per row, so that the changes of one row don't reach the next.
        ProcessingModelSelection expected = defaultSelection;
        testCase.expectedChange(expected);
        const ProcessingModelSelection selection
            = OpenAIAPIKeyStore::loadProcessingModelSelection(caseHome.path(), testCase.environment);
        // The message prints the model and the two JSON texts by hand, to show the values behind a
        // mismatch.
        EXPECT_EQ(selection, expected) << selection.transcriptionModel.toStdString() << " / "
                                       << selection.enhanceTriggersJSON.toStdString() << " / "
                                       << selection.keywordTransformsJSON.toStdString();
    }
}

}
