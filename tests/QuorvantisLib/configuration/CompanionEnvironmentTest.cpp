// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConfigurationFiles.h"

#include <QuorvantisLib/configuration/OpenAIAPIKeyStore.h>
#include <QuorvantisLib/configuration/ServiceAPIConfiguration.h>

#include <QuorvantisFoundation/Uuid.h>

#include <tests/support/FakeSecretStore.h>
#include <tests/support/ThrownError.h>

#include <gtest/gtest.h>

namespace CompanionEnvironmentTest {

using namespace ConfigurationFiles;
using Operation = FakeSecretStore::Operation;

// Builds the environment for a companion process by passing one base environment through two
// childEnvironment functions, and compares the outcome as a whole. The table test runs both steps
// in a row over a temporary home, a preferences suite and a fake secret store, and counts the
// keyring calls as well. The second test calls the steps separately, with loaders in place of the
// lookups and then with a refusing store or a bad URL. The hosted key is filed under the pair of
// this service name and the API URL, so a different URL finds nothing.
const QString kService = QStringLiteral("com.tavro.quorvantis.service-api");

std::string shown(const QProcessEnvironment &environment)
{
    QStringList pairs = environment.toStringList();
    // Sorting gives failure messages a fixed order, so that two of them can be compared by eye.
    pairs.sort();
    return pairs.join(QStringLiteral(" | ")).toStdString();
}

// The environment of a companion run as the runner builds it: the own key first, then the hosted
// API.
QProcessEnvironment companionEnvironment(
    const QProcessEnvironment &base, const QString &homePath, const PreferencesSuite &defaults, SecretStore &secrets)
{
    // The inner call runs first and its result is the base of the outer one, so the hosted API
    // step sees the variables after the own key step has added or removed its names.
    return ServiceAPIConfiguration::childEnvironment(
        OpenAIAPIKeyStore::childEnvironment(base, homePath, defaults, secrets), defaults, secrets);
}

TEST(CompanionEnvironment, OwnKeyAndHostedAPIAreAddedUnlessTheLaunchEnvironmentSaysOtherwise)
{
    struct Case {
        const char *name;
        QProcessEnvironment base;
        // Without a value the preference is not written at all, which is a different state from a
        // blank text.
        std::optional<QString> storedKey;
        std::optional<QString> storedURL;
        QProcessEnvironment expected;
        // Expected number of reads without a prompt. Zero shows that the lookup ended before the
        // keyring, not merely that its answer went unused.
        int keyringReads;
    };
    // Already in normalised form, and also the account name of the stored hosted key.
    const QString url = QStringLiteral("https://api.example/v1");
    const Case cases[] = {
        { "productKeyRemovedAlsoWithoutAKey", environmentOf({ { "PATH", "/bin" }, { "QUORVANTIS_API_KEY", "  " } }), {},
            {}, environmentOf({ { "PATH", "/bin" } }), 0 },
        { "storedKeyIsHandedOn", environmentOf({ { "QUORVANTIS_API_KEY", "  " } }), QStringLiteral(" sk-stored "), {},
            environmentOf({ { "OPENAI_API_KEY", "sk-stored" }, { "QUORVANTIS_OPENAI_API_KEY", "sk-stored" } }), 0 },
        { "productKeyOfTheLaunchBecomesTheOwnKey", environmentOf({ { "QUORVANTIS_API_KEY", "sk-launch" } }),
            QStringLiteral("sk-stored"), {},
            environmentOf({ { "OPENAI_API_KEY", "sk-launch" }, { "QUORVANTIS_OPENAI_API_KEY", "sk-launch" } }), 0 },
        { "storedURLAndItsKey", {}, {}, url,
            environmentOf({ { "TAVRO_QUORVANTIS_API_URL", "https://api.example/v1" },
                { "TAVRO_QUORVANTIS_API_KEY_OVERRIDE", "hosted-key" } }),
            1 },
        { "localOneKeepsTheRunLocal", environmentOf({ { "TAVRO_QUORVANTIS_LOCAL", "1" } }), {}, url,
            environmentOf({ { "TAVRO_QUORVANTIS_LOCAL", "1" } }), 0 },
        { "otherLocalNameToo", environmentOf({ { "QUORVANTIS_LOCAL", "1" } }), {}, url,
            environmentOf({ { "QUORVANTIS_LOCAL", "1" } }), 0 },
        { "localTrueDoesNot", environmentOf({ { "TAVRO_QUORVANTIS_LOCAL", "true" } }), {}, url,
            environmentOf(
                { { "TAVRO_QUORVANTIS_LOCAL", "true" }, { "TAVRO_QUORVANTIS_API_URL", "https://api.example/v1" },
                    { "TAVRO_QUORVANTIS_API_KEY_OVERRIDE", "hosted-key" } }),
            1 },
        { "launchURLOfSpacesIsReplaced", environmentOf({ { "TAVRO_QUORVANTIS_API_URL", "   " } }), {}, url,
            environmentOf({ { "TAVRO_QUORVANTIS_API_URL", "https://api.example/v1" },
                { "TAVRO_QUORVANTIS_API_KEY_OVERRIDE", "hosted-key" } }),
            1 },
        { "launchURLIsKept", environmentOf({ { "TAVRO_QUORVANTIS_API_URL", "https://own.example" } }), {}, url,
            environmentOf({ { "TAVRO_QUORVANTIS_API_URL", "https://own.example" } }), 0 },
        { "launchKeyStopsTheKeyringLookup", environmentOf({ { "TAVRO_QUORVANTIS_API_KEY", "launch-key" } }), {}, url,
            environmentOf({ { "TAVRO_QUORVANTIS_API_KEY", "launch-key" },
                { "TAVRO_QUORVANTIS_API_URL", "https://api.example/v1" } }),
            0 },
        { "launchOverrideStopsTheKeyringLookup",
            environmentOf({ { "TAVRO_QUORVANTIS_API_KEY_OVERRIDE", "launch-key" } }), {}, url,
            environmentOf({ { "TAVRO_QUORVANTIS_API_KEY_OVERRIDE", "launch-key" },
                { "TAVRO_QUORVANTIS_API_URL", "https://api.example/v1" } }),
            0 },
        { "keyOfAnotherURLIsNeverHandedOn", {}, {}, QStringLiteral("https://other.example/v1"),
            environmentOf({ { "TAVRO_QUORVANTIS_API_URL", "https://other.example/v1" } }), 1 },
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // This is not the user's own home, so the own key step leaves the keyring alone and the
        // counted reads come from the hosted API step.
        const TemporaryHome home;
        // The random suffix keeps the stored values of one case out of the next.
        const auto defaults
            = PreferencesSuite::open(QStringLiteral("companion-environment.") + newUuidText(), home.path());
        if (testCase.storedKey)
            defaults->setText(OpenAIAPIKeyStore::kDefaultsKey, *testCase.storedKey);
        if (testCase.storedURL)
            defaults->setText(ServiceAPIConfiguration::defaultsKey, *testCase.storedURL);
        FakeSecretStore secrets;
        // The item is present in every case, so an expected environment without hosted-key means
        // the lookup was skipped or asked for another URL.
        secrets.items.insert({ kService, url }, { QByteArrayLiteral("hosted-key"), QString() });

        const QProcessEnvironment environment = companionEnvironment(testCase.base, home.path(), *defaults, secrets);
        // Comparing whole environments also catches a leftover, such as QUORVANTIS_API_KEY still
        // being there after its value was handed on under the other two names.
        EXPECT_EQ(environment, testCase.expected) << shown(environment);
        // Indexing the map gives 0 for an operation that was never called.
        EXPECT_EQ(secrets.calls[Operation::loadWithoutInteraction], testCase.keyringReads);
        EXPECT_EQ(secrets.calls[Operation::load], 0);
    }
}

TEST(CompanionEnvironment, LoadersStandInForTheLookupsAndTheirFailuresReachTheRunner)
{
    const TemporaryHome home;
    const auto defaults = PreferencesSuite::open(QStringLiteral("companion-environment.") + newUuidText(), home.path());
    // Must lose to the loader: sk-stored appears nowhere in the expected result below.
    defaults->setText(OpenAIAPIKeyStore::kDefaultsKey, QStringLiteral("sk-stored"));
    FakeSecretStore secrets;

    // The own key's loader is taken as it returns; the hosted key's loader gets the normalised URL.
    EXPECT_EQ(OpenAIAPIKeyStore::childEnvironment(
                  {}, home.path(), *defaults, secrets, [] { return QStringLiteral(" sk-loaded "); }),
        environmentOf({ { "OPENAI_API_KEY", " sk-loaded " }, { "QUORVANTIS_OPENAI_API_KEY", " sk-loaded " } }));
    // Stored without a path on purpose; normalising appends /v1, and that longer form is what the
    // loader and the child must both get.
    defaults->setText(ServiceAPIConfiguration::defaultsKey, QStringLiteral("https://api.example"));
    QString asked;
    const QProcessEnvironment hosted = ServiceAPIConfiguration::childEnvironment(
        {}, *defaults, secrets, [&](const QString &url) -> std::optional<QString> {
            asked = url;
            // An empty text counts as no key, so the URL is still set but no override variable is.
            return QString();
        });
    EXPECT_EQ(asked, QStringLiteral("https://api.example/v1"));
    EXPECT_EQ(hosted, environmentOf({ { "TAVRO_QUORVANTIS_API_URL", "https://api.example/v1" } }));

    // With no loader passed, the call goes to the store, and its refusal has to surface instead of
    // yielding an environment that lacks the key.
    secrets.failing = { Operation::loadWithoutInteraction };
    EXPECT_EQ(thrownDescription([&] { ServiceAPIConfiguration::childEnvironment({}, *defaults, secrets); }),
        QStringLiteral("Could not access the Quorvantis API credential in the keyring (The fake store refused.)."));

    // A stored URL that no longer normalises.
    defaults->setText(ServiceAPIConfiguration::defaultsKey, QStringLiteral("http://remote.example/v1"));
    // The store still refuses here, so getting the URL message shows that the URL is checked
    // before the keyring is asked.
    EXPECT_EQ(thrownDescription([&] { ServiceAPIConfiguration::childEnvironment({}, *defaults, secrets); }),
        QStringLiteral(
            "Enter an HTTPS API URL without credentials, query parameters, or a fragment. Localhost may use HTTP."));
}

}
