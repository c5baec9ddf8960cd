// SPDX-License-Identifier: GPL-3.0-or-later
// The real executable asked to quit while it waits at launch for a locked keyring: the unlock
// prompt stands for as long as the user leaves it, so the quit abandons the wait instead of being
// refused as busy. The test runs in a copy of this program with a session bus and keyring of its
// own, which it locks.
#include <tests/support/ApplicationProcess.h>
#include <tests/support/PolledWait.h>

#include <QuorvantisCloudIntegration/auth/CloudTokens.h>
#include <QuorvantisCloudIntegration/auth/SecretServiceTokenVault.h>
#include <QuorvantisProduct/model/APIBase.h>
#include <QuorvantisProduct/model/ProductPreferences.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace keyring_wait_quit_end_to_end_test {

const char *const kInsideMarker = "QUORVANTIS_PRIVATE_QUIT_KEYRING";

bool inside()
{
    return qEnvironmentVariableIsSet(kInsideMarker);
}

// The paths of the prompts the keyring has open.
QStringList openPrompts()
{
    QProcess introspect;
    introspect.start(u"gdbus"_s, {u"introspect"_s, u"--session"_s, u"--dest"_s, u"org.freedesktop.secrets"_s,
                                  u"--object-path"_s, u"/org/freedesktop/secrets/prompt"_s});
    EXPECT_TRUE(introspect.waitForFinished(30'000));
    QStringList prompts;
    const QRegularExpression node(u"node (\\w+) "_s);
    for (const QRegularExpressionMatch &match : node.globalMatch(QString::fromUtf8(introspect.readAllStandardOutput())))
        prompts.append(u"/org/freedesktop/secrets/prompt/"_s + match.captured(1));
    return prompts;
}

// Locks the login collection, as a screen locker would.
void lockKeyring()
{
    QProcess call;
    call.start(u"gdbus"_s, {u"call"_s, u"--session"_s, u"--dest"_s, u"org.freedesktop.secrets"_s, u"--object-path"_s,
                            u"/org/freedesktop/secrets"_s, u"--method"_s, u"org.freedesktop.Secret.Service.Lock"_s,
                            u"['/org/freedesktop/secrets/collection/login']"_s});
    ASSERT_TRUE(call.waitForFinished(30'000));
    ASSERT_EQ(call.exitCode(), 0) << call.readAllStandardError().toStdString();
}

// Runs the current test in a copy of this program under a session bus and keyring of its own,
// and expects it to pass there.
void runInsidePrivateKeyring()
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *folder : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString name = QString::fromLatin1(folder);
        ASSERT_TRUE(QDir(scratch.path()).mkdir(name));
        environment.insert(name, scratch.filePath(name));
    }
    // The keyring's control socket lives there: this copy's keyring is its own.
    QFile::setPermissions(scratch.filePath(u"XDG_RUNTIME_DIR"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment.insert(QString::fromLatin1(kInsideMarker), u"1"_s);
    const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
    const QString filter =
        u"--gtest_filter=%1.%2"_s.arg(QString::fromUtf8(test->test_suite_name()), QString::fromUtf8(test->name()));
    // The keyring creates and unlocks its login collection with the password on its input.
    const QString script = u"printf 'quit-test' | gnome-keyring-daemon --daemonize --unlock --components=secrets >/dev/null"
                           " && gdbus wait --session --timeout 10 org.freedesktop.secrets && exec \"$0\" \"$1\""_s;
    QProcess copy;
    copy.setProcessEnvironment(environment);
    copy.setProcessChannelMode(QProcess::MergedChannels);
    copy.start(u"dbus-run-session"_s,
               {u"--"_s, u"sh"_s, u"-c"_s, script, QCoreApplication::applicationFilePath(), filter});
    ASSERT_TRUE(copy.waitForFinished(120'000));
    const QByteArray output = copy.readAll();
    EXPECT_EQ(copy.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

TEST(KeyringWaitQuit, SigtermWhileTheLaunchWaitsForALockedKeyringQuitsWithinFiveSeconds)
{
    if (!inside())
        return runInsidePrivateKeyring();
    // A saved sign-in for the default connection, which the launch reads to show the account.
    SecretServiceTokenVault().save("saved sign-in", CloudTokens::namespaceFor(APIBase(ProductPreferences().apiBase)));
    lockKeyring();

    ApplicationProcess application(QStringLiteral(QUORVANTIS_APP), {});
    ASSERT_TRUE(application.waitForWindow(u"Quorvantis"_s).has_value()) << application.standardError().constData();
    ASSERT_TRUE(runUntilAskingEvery(100ms, [] { return !openPrompts().isEmpty(); }, 15s))
        << "the launch never asked for the unlock: " << application.standardError().constData();

    // Within the five seconds the README promises a signalled quit.
    ASSERT_EQ(::kill(pid_t(application.pid()), SIGTERM), 0);
    EXPECT_EQ(application.waitForExit(5s), 0) << application.standardError().constData();
    // The prompt went with it.
    EXPECT_TRUE(runUntilAskingEvery(100ms, [] { return openPrompts().isEmpty(); }, 10s))
        << openPrompts().join(u' ').toStdString();
}

} // namespace keyring_wait_quit_end_to_end_test
