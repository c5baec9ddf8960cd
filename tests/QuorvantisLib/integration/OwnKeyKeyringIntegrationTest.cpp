// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisLib/configuration/OpenAIAPIKeyStore.h>
#include <QuorvantisLib/configuration/ServiceAPIConfiguration.h>

#include <QuorvantisPlatform/linux/SecretServiceStore.h>

#include <QuorvantisFoundation/FilePaths.h>
#include <QuorvantisFoundation/Uuid.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace own_key_keyring_integration_test {

const char *const kInsideMarker = "QUORVANTIS_OWN_KEY_PRIVATE_KEYRING";

// Each test runs in a copy of this program on a session bus and keyring of its own, whose home and
// XDG folders are empty temporary ones: it may lock the keyring and look through every file the
// keyring and the store could write, without touching the keyring other tests share.
class OwnKeyKeyringIntegration : public testing::Test {
protected:
    static bool inside() { return qEnvironmentVariableIsSet(kInsideMarker); }

    // Runs the current test in the copy and expects it to pass there.
    void runInsidePrivateKeyring()
    {
        ASSERT_TRUE(scratch.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const std::pair<const char *, const char *> folders[]
            = { { "HOME", "home" }, { "XDG_DATA_HOME", "data" }, { "XDG_CONFIG_HOME", "config" },
                  { "XDG_CACHE_HOME", "cache" }, { "XDG_STATE_HOME", "state" }, { "XDG_RUNTIME_DIR", "runtime" } };
        for (const auto &[variable, name] : folders) {
            ASSERT_TRUE(QDir(scratch.path()).mkdir(QString::fromUtf8(name)));
            environment.insert(QString::fromUtf8(variable), scratch.filePath(QString::fromUtf8(name)));
        }
        QFile::setPermissions(
            scratch.filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QString::fromUtf8(kInsideMarker), scratch.path());

        const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
        const QString filter = QStringLiteral("--gtest_filter=%1.%2")
                                   .arg(QString::fromUtf8(test->test_suite_name()), QString::fromUtf8(test->name()));
        // The keyring creates and unlocks its login collection with the password on its input.
        const QString script = QStringLiteral(
            "printf 'own-key-test' | gnome-keyring-daemon --daemonize --unlock --components=secrets >/dev/null"
            " && gdbus wait --session --timeout 10 org.freedesktop.secrets && exec \"$0\" \"$1\"");
        QProcess copy;
        copy.setProcessEnvironment(environment);
        copy.setProcessChannelMode(QProcess::MergedChannels);
        copy.start(QStringLiteral("dbus-run-session"),
            { QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"), script,
                QCoreApplication::applicationFilePath(), filter });
        ASSERT_TRUE(copy.waitForFinished(60'000));
        const QByteArray output = copy.readAll();
        EXPECT_EQ(copy.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    }

    // The temporary folder of the copy, holding its home and XDG folders.
    static QString insideScratch() { return qEnvironmentVariable(kInsideMarker); }

    QTemporaryDir scratch;
    SecretServiceStore store;
};

// The files below `folder` whose bytes hold `text`, as paths relative to it.
QStringList filesHolding(const QString &folder, const QByteArray &text)
{
    QStringList holding;
    QDirIterator entries(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        QFile file(entries.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
            holding.append(QDir(folder).relativeFilePath(file.fileName()));
    }
    return holding;
}

QByteArray commandOutput(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(30'000)) << arguments.join(u' ').toStdString();
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

TEST_F(OwnKeyKeyringIntegration, SavedKeyLivesInTheKeyringAndInNoFile)
{
    if (!inside())
        return runInsidePrivateKeyring();
    const QString home = QDir(insideScratch()).filePath(QStringLiteral("home"));
    const QString key = QStringLiteral("sk-own-") + newUuidText();
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/.tavro/quorvantis")));
    QFile config(home + QStringLiteral("/.tavro/quorvantis/config.json"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("{\"openai_api_key\": \"" + key.toUtf8() + "\", \"language\": \"de\"}");
    config.close();
    const auto defaults
        = PreferencesSuite::open(QStringLiteral("standard"), home + QStringLiteral("/.tavro/quorvantis"));
    defaults->setText(OpenAIAPIKeyStore::kDefaultsKey, key);

    OpenAIAPIKeyStore::save(QStringLiteral("  ") + key + QStringLiteral("\n"), home, *defaults, store);

    EXPECT_EQ(
        commandOutput(QStringLiteral("secret-tool"),
            { QStringLiteral("lookup"), QStringLiteral("service"), QStringLiteral("tavro.credentials.openai.api-key"),
                QStringLiteral("account"), QStringLiteral("openai/api_key") }),
        key.toUtf8());
    EXPECT_EQ(OpenAIAPIKeyStore::loadKeychain(false, store), key);
    EXPECT_EQ(filesHolding(insideScratch(), key.toUtf8()), QStringList());
}

TEST_F(OwnKeyKeyringIntegration, LockedKeyringIsNotOpenedByTheLookup)
{
    if (!inside())
        return runInsidePrivateKeyring();
    OpenAIAPIKeyStore::save(QStringLiteral("sk-locked"), insideScratch(),
        *PreferencesSuite::open(QStringLiteral("standard"), insideScratch()), store);
    ServiceAPIConfiguration::save(QStringLiteral("https://api.example"), QStringLiteral("hosted-key"),
        *PreferencesSuite::open(QStringLiteral("standard"), insideScratch()), store);
    ASSERT_EQ(OpenAIAPIKeyStore::loadKeychain(false, store), QStringLiteral("sk-locked"));

    commandOutput(QStringLiteral("gdbus"),
        { QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
            QStringLiteral("org.freedesktop.secrets"), QStringLiteral("--object-path"),
            QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("--method"),
            QStringLiteral("org.freedesktop.Secret.Service.Lock"),
            QStringLiteral("['/org/freedesktop/secrets/collection/login']") });

    try {
        OpenAIAPIKeyStore::loadKeychain(false, store);
        ADD_FAILURE() << "a locked item was read";
    } catch (const OpenAIAPIKeyStore::KeychainFailure &failure) {
        EXPECT_EQ(failure.condition(), SecretStoreError::Condition::interactionNotAllowed)
            << failure.status().toStdString();
    }
    try {
        ServiceAPIConfiguration::loadKey(QStringLiteral("https://api.example/v1"), store);
        ADD_FAILURE() << "a locked item was read";
    } catch (const ServiceAPIConfiguration::Failure &failure) {
        EXPECT_EQ(failure.kind(), ServiceAPIConfiguration::Failure::Kind::keychain);
    }
    // The user's own home reads the keyring, finds it locked and goes on to the stored value.
    EXPECT_EQ(OpenAIAPIKeyStore::load(userHomeDirectory(), {}, QStringLiteral("sk-stored"), store),
        QStringLiteral("sk-stored"));
}

}
