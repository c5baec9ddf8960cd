// SPDX-License-Identifier: GPL-3.0-or-later
// The "OpenAI" section: the key saved to the fake keyring and out of the plain-text places, the
// saved key checked, the status line and the language.
#include "SettingsViewFixture.h"

#include <QuorvantisLib/configuration/OpenAIAPIKeyStore.h>
#include <QuorvantisLib/settings/OpenAIKeySection.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLineEdit>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace SettingsViewOpenAITest {

// Follows an OpenAI key from the entry field to the keyring and checks what the section says about
// it. A save trims the key, stores it and only then removes the copies in config.json and the
// preferences, so a refused store leaves the file untouched. Keyring work ends on a later turn of
// the event loop, so the tests call settle() before they press a button and again before they read
// the result. The language picker is checked against the engine in both directions.
const std::pair<QString, QString> kKeyItem { u"tavro.credentials.openai.api-key"_s, u"openai/api_key"_s };

class SettingsViewOpenAI : public SettingsViewTest {
protected:
    QString configPath() const { return home.filePath(u".tavro/quorvantis/config.json"_s); }

    // Creates the folder first, as a new home may not have it. Opening for writing truncates, so
    // nothing of an earlier row's file remains.
    void writeConfig(const QByteArray &bytes) const
    {
        QDir().mkpath(home.filePath(u".tavro/quorvantis"_s));
        QFile file(configPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QByteArray config() const
    {
        QFile file(configPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Waits until the keyring operation under way has ended.
    void settle()
    {
        // Calls view(), so it also makes the view when there is none and then waits for whatever
        // that started.
        ASSERT_TRUE(runUntil([this] { return !view().openAISection().isBusy(); }, 10s));
    }

    QLineEdit *keyField() { return view().openAISection().findChild<QLineEdit *>(); }
};

TEST_F(SettingsViewOpenAI, SavingStoresTheTrimmedKeyAndTakesThePlainTextCopiesOut)
{
    struct Row {
        const char *name;
        QByteArray config;
        QByteArray expectedConfig;
    };
    // The first row must lose "api_key" and keep its other setting; the second has no key to
    // remove.
    const Row rows[] = {
        { "onlyApiKey", R"({ "api_key": "plain", "language": "de" })", R"({"language":"de"})" },
        // Neither key: the file stays byte for byte, spacing and all.
        { "neither", R"({ "language" :  "de" })", R"({ "language" :  "de" })" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The shared view would carry over from the row before. Destroying it makes the next one
        // start with this row's file and preference.
        destroyView();
        writeConfig(row.config);
        // Set for each row, because a successful save removes it, even when config.json held no
        // key.
        standard->setText(OpenAIAPIKeyStore::kDefaultsKey, u"old-plain"_s);

        settle(); // whatever the section started with
        keyField()->setText(u"  sk-typed \n"_s);
        control(u"Save OpenAI Key"_s)->click();
        // Checked before the event loop turns again, while the save is still under way.
        EXPECT_FALSE(control(u"Save OpenAI Key"_s)->isEnabled()) << "while the keyring is busy";
        EXPECT_FALSE(control(u"Connect Saved Key"_s)->isEnabled());
        settle();

        EXPECT_EQ(secrets->items.value(kKeyItem).secret, "sk-typed");
        EXPECT_EQ(view().openAIAPIKey(), QString());
        EXPECT_EQ(view().providerStatus(), u"OpenAI key saved in the keyring."_s);
        // An untouched file is compared byte for byte. A rewritten one is compared as JSON, since
        // its spacing may differ.
        if (row.config == row.expectedConfig)
            EXPECT_EQ(config(), row.expectedConfig);
        else
            EXPECT_EQ(QJsonDocument::fromJson(config()), QJsonDocument::fromJson(row.expectedConfig));
        EXPECT_FALSE(standard->textValue(OpenAIAPIKeyStore::kDefaultsKey));
    }
}

TEST_F(SettingsViewOpenAI, AKeyOfWhiteSpaceCannotBeSavedAndAFailureKeepsTheField)
{
    for (const QString &blank : { QString(), u"   "_s, u" \n\t"_s }) {
        keyField()->setText(blank);
        EXPECT_FALSE(control(u"Save OpenAI Key"_s)->isEnabled()) << blank.toStdString();
    }

    settle();
    // Only storing fails. It is set after settle(), so work begun when the view was made is
    // already over.
    secrets->failing = { FakeSecretStore::Operation::store };
    writeConfig(R"({"api_key":"plain"})");
    keyField()->setText(u"sk-typed"_s);
    control(u"Save OpenAI Key"_s)->click();
    settle();
    // A successful save empties the field; a failed one keeps the key, so the user need not type
    // it again.
    EXPECT_EQ(view().openAIAPIKey(), u"sk-typed"_s);
    EXPECT_FALSE(view().providerStatus().isEmpty());
    EXPECT_NE(view().providerStatus(), u"OpenAI key saved in the keyring."_s);
    // The plain-text key stays, because removing it after a failed store would lose the only saved
    // copy.
    EXPECT_EQ(config(), R"({"api_key":"plain"})") << "nothing after the keyring runs";
}

TEST_F(SettingsViewOpenAI, ConnectingTellsWhatTheKeyringHolds)
{
    struct Row {
        const char *name;
        // No value means no item in the keyring, while an empty array is an item with an empty
        // secret. Both must read as no saved key.
        std::optional<QByteArray> stored;
        bool failing;
        QString expected;
    };
    const Row rows[] = {
        { "none", std::nullopt, false, u"No saved OpenAI key found in the keyring."_s },
        { "empty", QByteArray(), false, u"No saved OpenAI key found in the keyring."_s },
        { "key", QByteArray("sk-saved"), false, u"OpenAI key available from the keyring."_s },
        { "failing", std::nullopt, true, u"Could not access the OpenAI key in the keyring (The fake store refused.)."_s },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        settle();
        secrets->items.clear();
        if (row.stored)
            secrets->items.insert(kKeyItem, { *row.stored, u"label"_s });
        secrets->failing.clear();
        if (row.failing)
            secrets->failing = { FakeSecretStore::Operation::load };
        // The counter runs on across the rows, so each row compares with its own starting count.
        const int writes = secrets->calls[FakeSecretStore::Operation::store];

        control(u"Connect Saved Key"_s)->click();
        settle();
        EXPECT_EQ(view().providerStatus(), row.expected);
        EXPECT_EQ(secrets->calls[FakeSecretStore::Operation::store], writes) << "nothing is written";
    }
    EXPECT_GT(secrets->calls[FakeSecretStore::Operation::load], 0) << "the read that may prompt";
}

TEST_F(SettingsViewOpenAI, TheStatusLineIsWorkedOutEachTimeItComesOnScreen)
{
    view().show();
    settle();
    EXPECT_EQ(view().providerStatus(), u"Add an OpenAI key for transcription."_s);

    // Written behind the view's back. Nothing announces the change, so the section notices it only
    // when it is shown again.
    writeConfig(R"({"openai_api_key":"sk-in-config"})");
    // Leaving the first tab and coming back is one way to bring the section on screen; hiding and
    // showing the whole view is the other, used below.
    view().setCurrentIndex(1);
    view().setCurrentIndex(0);
    ASSERT_TRUE(runUntil([this] { return view().providerStatus() == u"OpenAI key available for transcription."_s; }, 10s));
    EXPECT_EQ(view().openAIAPIKey(), QString()) << "the stored key is never shown";

    // With the file gone, only the preference can supply a key, so each of the two places is
    // tested alone.
    QFile::remove(configPath());
    standard->setText(OpenAIAPIKeyStore::kDefaultsKey, u"sk-in-defaults"_s);
    view().hide();
    view().show();
    settle();
    EXPECT_EQ(view().providerStatus(), u"OpenAI key available for transcription."_s);
    EXPECT_EQ(view().openAIAPIKey(), QString());
}

TEST_F(SettingsViewOpenAI, TheLanguagePickerShowsAndWritesTheEnginesLanguage)
{
    engine().setTranscriptionLanguage(u"fr"_s);
    auto *language = control<QComboBox>(u"Language"_s);
    ASSERT_TRUE(language);
    EXPECT_EQ(language->currentIndex(), -1) << "neither option is French";

    // Qt sends activated() only for a choice made by the user, not for setCurrentIndex(), so the
    // test emits it. Index 1 stands for "auto", index 0 for "en".
    language->setCurrentIndex(1);
    Q_EMIT language->activated(1);
    EXPECT_EQ(engine().transcriptionLanguage(), u"auto"_s);
    language->setCurrentIndex(0);
    Q_EMIT language->activated(0);
    EXPECT_EQ(engine().transcriptionLanguage(), u"en"_s);

    // The engine was left on "en", so this is a real change that the picker has to follow.
    engine().setTranscriptionLanguage(u"auto"_s);
    EXPECT_EQ(language->currentText(), u"Auto Detect"_s);
}

} // namespace SettingsViewOpenAITest
