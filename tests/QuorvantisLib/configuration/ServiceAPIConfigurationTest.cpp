// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConfigurationFiles.h"

#include <QuorvantisLib/configuration/ServiceAPIConfiguration.h>

#include <QuorvantisFoundation/Uuid.h>

#include <tests/support/FakeSecretStore.h>
#include <tests/support/ThrownError.h>

#include <gtest/gtest.h>

namespace ServiceAPIConfigurationTest {

using namespace ConfigurationFiles;
using Operation = FakeSecretStore::Operation;

const QString kService = QStringLiteral("com.tavro.quorvantis.service-api");
const QString kInvalidURL = QStringLiteral(
    "Enter an HTTPS API URL without credentials, query parameters, or a fragment. Localhost may use HTTP.");

class ServiceAPIConfigurationTest : public testing::Test {
protected:
    ServiceAPIConfigurationTest()
    {
        QObject::connect(&ServiceAPIConfiguration::notifier(), &ServiceAPIConfigurationNotifier::didChangeNotification,
            &receiver, [this] { ++announcements; });
    }

    std::shared_ptr<PreferencesSuite> defaults() const
    {
        return PreferencesSuite::open(suiteName, home.filePath(QStringLiteral("preferences")));
    }

    TemporaryHome home;
    FakeSecretStore secrets;
    const QString suiteName = QStringLiteral("service-api-test.") + newUuidText();
    QObject receiver;
    int announcements = 0;
};

TEST(ServiceAPIConfiguration, URLsAreNormalisedOrRefused)
{
    struct Case {
        const char *text;
        const char *normalized;
    };
    const Case cases[] = {
        { "  https://api.example.com \n", "https://api.example.com/v1" },
        { "https://api.example.com/", "https://api.example.com/v1" },
        { "https://api.example.com/api/", "https://api.example.com/api/v1" },
        { "https://api.example.com/v1/", "https://api.example.com/v1" },
        { "https://api.example.com/v1///", "https://api.example.com/v1" },
        { "https://api.example.com/V1", "https://api.example.com/V1/v1" },
        { "https://api.example.com:8443/x", "https://api.example.com:8443/x/v1" },
        { "http://localhost:8080", "http://localhost:8080/v1" },
        { "http://127.0.0.1/api", "http://127.0.0.1/api/v1" },
        { "http://[::1]:9000/", "http://[::1]:9000/v1" },
        { "http://api.example.com", nullptr },
        { "http://127.0.0.2", nullptr },
        { "ftp://api.example.com", nullptr },
        { "api.example.com", nullptr },
        { "https://", nullptr },
        { "https://user@api.example.com", nullptr },
        { "https://user:secret@api.example.com", nullptr },
        { "https://@api.example.com", nullptr },
        { "https://api.example.com/?", nullptr },
        { "https://api.example.com/v1?key=1", nullptr },
        { "https://api.example.com/#", nullptr },
        { "https://api.example.com/#part", nullptr },
        { "", nullptr },
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.text);
        const QString text = QString::fromUtf8(testCase.text);
        if (testCase.normalized) {
            EXPECT_EQ(ServiceAPIConfiguration::normalizedURL(text), QString::fromUtf8(testCase.normalized));
            continue;
        }
        try {
            ServiceAPIConfiguration::normalizedURL(text);
            ADD_FAILURE() << "accepted";
        } catch (const ServiceAPIConfiguration::Failure &failure) {
            EXPECT_EQ(failure.kind(), ServiceAPIConfiguration::Failure::Kind::invalidURL);
            EXPECT_EQ(failure.description(), kInvalidURL);
        }
    }
}

TEST_F(ServiceAPIConfigurationTest, ConfiguredURLPrefersTheEnvironmentEvenWhenEmpty)
{
    EXPECT_EQ(ServiceAPIConfiguration::configuredURL({}, *defaults()), QString());
    defaults()->setText(ServiceAPIConfiguration::defaultsKey, QStringLiteral("https://stored.example/v1"));
    EXPECT_EQ(ServiceAPIConfiguration::configuredURL({}, *defaults()), QStringLiteral("https://stored.example/v1"));
    EXPECT_EQ(
        ServiceAPIConfiguration::configuredURL(environmentOf({ { "TAVRO_QUORVANTIS_API_URL", "" } }), *defaults()),
        QString());
    EXPECT_EQ(ServiceAPIConfiguration::configuredURL(
                  environmentOf({ { "TAVRO_QUORVANTIS_API_URL", " http://x " } }), *defaults()),
        QStringLiteral(" http://x "));
}

TEST_F(ServiceAPIConfigurationTest, KeysAreStoredPerURLAndEachSaveIsAnnouncedOnce)
{
    ServiceAPIConfiguration::save(
        QStringLiteral("https://first.example/"), QStringLiteral(" key-one\n"), *defaults(), secrets);
    EXPECT_EQ(announcements, 1);
    EXPECT_EQ(defaults()->textValue(ServiceAPIConfiguration::defaultsKey), QStringLiteral("https://first.example/v1"));
    const QPair<QString, QString> first { kService, QStringLiteral("https://first.example/v1") };
    ASSERT_TRUE(secrets.items.contains(first));
    EXPECT_EQ(secrets.items[first].secret, QByteArrayLiteral("key-one"));
    EXPECT_EQ(secrets.items[first].label, QStringLiteral("Quorvantis API key"));

    // A new URL without a key: the URL is stored, the first URL keeps its key and no other item
    // appears.
    ServiceAPIConfiguration::save(QStringLiteral("https://second.example"), QStringLiteral("  "), *defaults(), secrets);
    EXPECT_EQ(announcements, 2);
    EXPECT_EQ(defaults()->textValue(ServiceAPIConfiguration::defaultsKey), QStringLiteral("https://second.example/v1"));
    EXPECT_EQ(secrets.items.size(), 1);
    EXPECT_EQ(ServiceAPIConfiguration::loadKey(QStringLiteral("https://first.example/v1"), secrets),
        QStringLiteral("key-one"));
    EXPECT_EQ(ServiceAPIConfiguration::loadKey(QStringLiteral("https://second.example/v1"), secrets), std::nullopt);
    EXPECT_EQ(secrets.calls[Operation::load], 0) << "the key lookup may never prompt";
}

TEST_F(ServiceAPIConfigurationTest, FailedSaveChangesNothingAndAnnouncesNothing)
{
    ServiceAPIConfiguration::save(
        QStringLiteral("https://kept.example"), QStringLiteral("kept-key"), *defaults(), secrets);
    announcements = 0;
    const auto itemsBefore = secrets.items;

    EXPECT_EQ(thrownDescription([&] {
        ServiceAPIConfiguration::save(
            QStringLiteral("http://remote.example"), QStringLiteral("k"), *defaults(), secrets);
    }),
        kInvalidURL);
    secrets.failing = { Operation::store };
    EXPECT_EQ(thrownDescription([&] {
        ServiceAPIConfiguration::save(QStringLiteral("https://new.example"), QStringLiteral("k"), *defaults(), secrets);
    }),
        QStringLiteral("Could not access the Quorvantis API credential in the keyring (The fake store refused.)."));

    EXPECT_EQ(announcements, 0);
    EXPECT_EQ(defaults()->textValue(ServiceAPIConfiguration::defaultsKey), QStringLiteral("https://kept.example/v1"));
    EXPECT_EQ(secrets.items, itemsBefore);
}

TEST_F(ServiceAPIConfigurationTest, KeyLookupGivesNothingForMissingOrNonTextKeysAndFailsOtherwise)
{
    const QString url = QStringLiteral("https://api.example/v1");
    secrets.items.insert({ kService, url }, { QByteArray("\xc3\x28", 2), QString() });
    EXPECT_EQ(ServiceAPIConfiguration::loadKey(url, secrets), std::nullopt);

    secrets.failing = { Operation::loadWithoutInteraction };
    secrets.failure = SecretStoreError::Condition::interactionNotAllowed;
    try {
        ServiceAPIConfiguration::loadKey(url, secrets);
        ADD_FAILURE() << "a refused read returned";
    } catch (const ServiceAPIConfiguration::Failure &failure) {
        EXPECT_EQ(failure.kind(), ServiceAPIConfiguration::Failure::Kind::keychain);
        EXPECT_EQ(failure.status(), QStringLiteral("The fake store refused."));
    }
}

}
