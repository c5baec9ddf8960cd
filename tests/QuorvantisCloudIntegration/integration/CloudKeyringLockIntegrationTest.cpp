// SPDX-License-Identifier: GPL-3.0-or-later
// A locked keyring while the saved sign-in is read: the controller says it waits for the unlock
// and the main loop keeps turning for as long as the desktop's prompt stands. Each test runs in a
// copy of this program with a session bus and keyring of its own, which it may lock.
#include <tests/QuorvantisCloudIntegration/connection/CloudSignInFixture.h>
#include <tests/support/MainThreadPulse.h>
#include <tests/support/PolledWait.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace std::chrono_literals;

namespace cloud_keyring_lock_integration_test {

const char *const kInsideMarker = "QUORVANTIS_PRIVATE_SIGN_IN_KEYRING";

QByteArray gdbus(const QStringList &arguments)
{
    QProcess call;
    call.start(QStringLiteral("gdbus"), QStringList {QStringLiteral("call"), QStringLiteral("--session"),
                                                     QStringLiteral("--dest"), QStringLiteral("org.freedesktop.secrets")}
                                            + arguments);
    EXPECT_TRUE(call.waitForFinished(30'000));
    EXPECT_EQ(call.exitCode(), 0) << call.readAllStandardError().toStdString();
    return call.readAllStandardOutput();
}

// Locks the login collection, as `secret-tool lock` or a screen locker would.
void lockKeyring()
{
    gdbus({QStringLiteral("--object-path"), QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("--method"),
           QStringLiteral("org.freedesktop.Secret.Service.Lock"),
           QStringLiteral("['/org/freedesktop/secrets/collection/login']")});
}

// The object paths of the prompts the keyring has open.
QStringList openPrompts()
{
    QProcess introspect;
    introspect.start(QStringLiteral("gdbus"), {QStringLiteral("introspect"), QStringLiteral("--session"),
                                               QStringLiteral("--dest"), QStringLiteral("org.freedesktop.secrets"),
                                               QStringLiteral("--object-path"),
                                               QStringLiteral("/org/freedesktop/secrets/prompt")});
    EXPECT_TRUE(introspect.waitForFinished(30'000));
    QStringList prompts;
    const QRegularExpression node(QStringLiteral("node (\\w+) "));
    for (const QRegularExpressionMatch &match : node.globalMatch(QString::fromUtf8(introspect.readAllStandardOutput())))
        prompts.append(QStringLiteral("/org/freedesktop/secrets/prompt/") + match.captured(1));
    return prompts;
}

class CloudKeyringLockIntegration : public CloudSignInFixture {
protected:
    static bool inside() { return qEnvironmentVariableIsSet(kInsideMarker); }

    void SetUp() override
    {
        if (!inside())
            return;
        vault = std::make_shared<SecretServiceTokenVault>();
        remake({});
        controller->setOnKeyringWait([this](bool waiting) { waits.append(waiting); });
    }

    // Runs the current test in the copy and expects it to pass there.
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
        QFile::setPermissions(scratch.filePath(QStringLiteral("XDG_RUNTIME_DIR")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.insert(QString::fromLatin1(kInsideMarker), QStringLiteral("1"));
        const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
        const QString filter = QStringLiteral("--gtest_filter=%1.%2")
                                   .arg(QString::fromUtf8(test->test_suite_name()), QString::fromUtf8(test->name()));
        // The keyring creates and unlocks its login collection with the password on its input.
        const QString script = QStringLiteral(
            "printf 'sign-in-test' | gnome-keyring-daemon --daemonize --unlock --components=secrets >/dev/null"
            " && gdbus wait --session --timeout 10 org.freedesktop.secrets && exec \"$0\" \"$1\"");
        QProcess copy;
        copy.setProcessEnvironment(environment);
        copy.setProcessChannelMode(QProcess::MergedChannels);
        copy.start(QStringLiteral("dbus-run-session"), {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                                                        script, QCoreApplication::applicationFilePath(), filter});
        ASSERT_TRUE(copy.waitForFinished(120'000));
        const QByteArray output = copy.readAll();
        EXPECT_EQ(copy.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    }

    // The unlock waits the controller told of, in order.
    QList<bool> waits;
};

// The keyring answers a prompt's Dismiss only to the connection that asked for the prompt, so no
// other program can stand in for a user pressing Cancel: the wait ends here as it does at quit,
// with the controller going, which dismisses the prompt through that connection.
TEST_F(CloudKeyringLockIntegration, RestoreWaitsForTheUnlockWithoutHoldingTheMainLoopAndEndsWithTheController)
{
    if (!inside())
        return runInsidePrivateKeyring();
    const CloudTokens session = signedIn();
    ASSERT_TRUE(session.verifiedAccount);
    lockKeyring();

    const MainThreadPulse pulse;
    const SharedTask<ProductAccount> restoring(controller->restoreLocalAccount(hosted.apiBase()));
    ASSERT_TRUE(runUntil([&] { return controller->isWaitingForKeyring(); }, 10s)) << "no unlock prompt was awaited";
    EXPECT_EQ(waits, QList<bool> {true});
    // The prompt stands; the restore waits for it and the loop goes on.
    runUntil([&] { return restoring.isFinished(); }, 2s);
    EXPECT_FALSE(restoring.isFinished());
    EXPECT_LE(pulse.worstLateness(), 100ms) << "beats: " << pulse.beats();

    // As at quit: the controller goes without waiting on the user. Its vault call is cancelled,
    // which dismisses the prompt; libsecret does not always end a cancelled call, and then the
    // vault's thread is left to end alone once the worker's patience has run out.
    QElapsedTimer going;
    going.start();
    controller.reset();
    EXPECT_LT(going.elapsed(), (TokenVaultWorker::kStopPatience + 1s).count());
    // The restore ends with it, whether the call ended or was left behind: nobody awaits it for
    // ever.
    EXPECT_TRUE(runUntil([&] { return restoring.isFinished(); }, 5s));
    EXPECT_ANY_THROW(waitFor(restoring.future()));
    // No prompt is left standing.
    EXPECT_TRUE(runUntilAskingEvery(100ms, [] { return openPrompts().isEmpty(); }, 10s))
        << openPrompts().join(u' ').toStdString();
    // The process ends normally after this, with the keyring still locked: the copy's result says.
}

} // namespace cloud_keyring_lock_integration_test
