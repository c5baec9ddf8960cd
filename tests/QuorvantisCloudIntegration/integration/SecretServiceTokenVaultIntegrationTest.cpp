// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisCloudIntegration/auth/SecretServiceTokenVault.h>

#include <QuorvantisFoundation/Sha256.h>

#include <tests/QuorvantisCloudIntegration/CloudOutcome.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <string>

namespace secret_service_token_vault_integration_test {

// Saves, loads and deletes sign-in records through the vault in the keyring of the running
// session, and reads the same items back with the secret-tool program as an independent witness.
// The fixture gives each test a vault and a random authority, and removes that authority's item at
// the end. The last test starts this program a second time in an environment without a bus; there
// the same test body takes its other branch and expects each operation to fail.
const QString kService = QStringLiteral("com.tavro.quorvantis.app.auth.broker-v1");
// Set only in the environment of the copy that the last test starts. Its presence counts, not its
// value: it picks the branch of the test body and switches off the clean-up.
const char *const kWithoutBusMarker = "QUORVANTIS_VAULT_WITHOUT_BUS";

// A namespace of its own for each test, so that no run finds another's item; removed afterwards.
class SecretServiceTokenVaultIntegration : public testing::Test {
protected:
    void TearDown() override
    {
        // In the copy a deletion is expected to throw, so this clean-up would fail the very test
        // that checks it.
        if (!qEnvironmentVariableIsSet(kWithoutBusMarker)) {
            EXPECT_NO_THROW(vault.deleteItem(authority));
        }
    }

    SecretServiceTokenVault vault;
    const QString authority = QStringLiteral("quorvantis-broker-v1\nproduction\nhttps://%1.test/api/v1/")
                                  .arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
};

// What secret-tool, run with `arguments`, wrote: its output and, where it lists attributes, its
// error output.
struct SecretToolOutput {
    QByteArray output;
    QByteArray errors;
};

SecretToolOutput secretTool(const QStringList &arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), arguments);
    // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void; after
    // a failure the caller still gets whatever was read.
    EXPECT_TRUE(tool.waitForFinished(30'000)) << arguments.join(QLatin1Char(' ')).toStdString();
    return {tool.readAllStandardOutput(), tool.readAllStandardError()};
}

TEST_F(SecretServiceTokenVaultIntegration, MissingItemLoadsAsNothingAndIsRemovedWithoutError)
{
    EXPECT_EQ(vault.load(authority), std::nullopt);
    EXPECT_NO_THROW(vault.deleteItem(authority));
}

TEST_F(SecretServiceTokenVaultIntegration, SavedBytesComeBackExactlyAndASecondSaveReplacesThem)
{
    // The length is given because the text holds a zero byte, at which a constructor without it
    // would stop: 3 bytes before the brace, 12 of JSON and 2 after it make 17.
    const QByteArray notText = QByteArray("\xff\xfe\x00{\"record\":1}\x80\xc3", 17);
    vault.save(notText, authority);
    EXPECT_EQ(vault.load(authority), notText);

    const QByteArray record = QByteArrayLiteral("{\"accessToken\":\"access\",\"schemaVersion\":1}");
    vault.save(record, authority);
    EXPECT_EQ(vault.load(authority), record);

    const QString account = sha256Hex(authority.toUtf8());
    ASSERT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(account).hasMatch());
    // Searches by service alone, across accounts, so the checks on its output hold only where the
    // keyring has no other item of this service.
    const QStringList search = {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("service"), kService};
    const SecretToolOutput listed = secretTool(search);
    // The newline put in front lets a heading on the very first line count too. One heading after
    // two saves shows that the second replaced the item instead of adding one.
    EXPECT_EQ(("\n" + listed.output).count("\n["), 1) << listed.output.toStdString();
    EXPECT_TRUE(listed.output.contains("\nlabel = Quorvantis sign-in\n"));
    EXPECT_TRUE(listed.output.contains("\nschema = com.tavro.quorvantis\n"));
    EXPECT_TRUE(listed.errors.contains("attribute.account = " + account.toUtf8() + "\n")) << listed.errors.toStdString();
    const QStringList lookup = {QStringLiteral("lookup"), QStringLiteral("service"), kService, QStringLiteral("account"), account};
    EXPECT_EQ(secretTool(lookup).output, record);

    vault.deleteItem(authority);
    EXPECT_EQ(vault.load(authority), std::nullopt);
    EXPECT_EQ(secretTool(search).output, QByteArray());
}

// Every file below `folder`, as paths relative to it.
QStringList filesBelow(const QString &folder)
{
    QStringList files;
    // Hidden takes in dot files. Folders are not listed, so the empty ones made for the copy do
    // not count as something written.
    QDirIterator entries(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (entries.hasNext())
        files.append(QDir(folder).relativeFilePath(entries.next()));
    return files;
}

// The operations run in a copy of this program whose session bus address names no bus and whose
// home and XDG folders are empty temporary ones: the vault has no other place to go.
TEST_F(SecretServiceTokenVaultIntegration, WithoutASessionBusEveryOperationFailsAndNothingIsWritten)
{
    // Returning from this branch also keeps the copy from starting a further copy.
    if (qEnvironmentVariableIsSet(kWithoutBusMarker)) {
        EXPECT_EQ(productErrorOf([&] { vault.load(authority); }), "Quorvantis could not read its sign-in from the keyring.");
        EXPECT_EQ(productErrorOf([&] { vault.save(QByteArrayLiteral("record"), authority); }),
                  "Quorvantis could not update its sign-in in the keyring.");
        EXPECT_EQ(productErrorOf([&] { vault.deleteItem(authority); }),
                  "Quorvantis could not remove its sign-in from the keyring.");
        return;
    }
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const std::pair<const char *, const char *> folders[] = {{"HOME", "home"},
                                                             {"XDG_DATA_HOME", "data"},
                                                             {"XDG_CONFIG_HOME", "config"},
                                                             {"XDG_CACHE_HOME", "cache"},
                                                             {"XDG_STATE_HOME", "state"},
                                                             {"XDG_RUNTIME_DIR", "runtime"}};
    for (const auto &[variable, name] : folders) {
        ASSERT_TRUE(QDir(scratch.path()).mkdir(QString::fromUtf8(name)));
        environment.insert(QString::fromUtf8(variable), scratch.filePath(QString::fromUtf8(name)));
    }
    QFile::setPermissions(scratch.filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Nothing creates a socket at this path, so connecting to the bus fails.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + scratch.filePath(QStringLiteral("no-bus")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QString::fromUtf8(kWithoutBusMarker), QStringLiteral("1"));

    QProcess copy;
    copy.setProcessEnvironment(environment);
    copy.setProcessChannelMode(QProcess::MergedChannels);
    // The filter must spell this fixture and test exactly. After a rename it would match nothing,
    // and GoogleTest can exit with 0 when no test ran, which is why the output is searched for one
    // passed test as well.
    copy.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--gtest_filter=SecretServiceTokenVaultIntegration.WithoutASessionBusEveryOperationFailsAndNothingIsWritten")});
    ASSERT_TRUE(copy.waitForFinished(60'000));
    EXPECT_EQ(copy.exitStatus(), QProcess::NormalExit);
    const QByteArray output = copy.readAll();
    EXPECT_EQ(copy.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    EXPECT_EQ(filesBelow(scratch.path()), QStringList());
}

}
