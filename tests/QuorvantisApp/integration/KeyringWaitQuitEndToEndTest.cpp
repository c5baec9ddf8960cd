// SPDX-License-Identifier: GPL-3.0-or-later
// The real executable asked to quit while it waits at launch for a locked keyring: the unlock
// prompt stands for as long as the user leaves it, so the quit abandons the wait instead of being
// refused as busy, and leaves the keyring serving every other program. The test runs in a copy of
// this program with a session bus and keyring of its own, which it locks.
#include <tests/support/ApplicationProcess.h>
#include <tests/support/PolledWait.h>
#include <tests/support/PrivateKeyring.h>

#include <QuorvantisCloudIntegration/auth/CloudTokens.h>
#include <QuorvantisCloudIntegration/auth/SecretServiceTokenVault.h>
#include <QuorvantisProduct/model/APIBase.h>
#include <QuorvantisProduct/model/ProductPreferences.h>

#include <gtest/gtest.h>

#include <csignal>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace keyring_wait_quit_end_to_end_test {

const char *const kInsideMarker = "QUORVANTIS_PRIVATE_QUIT_KEYRING";

TEST(KeyringWaitQuit, SigtermWhileTheLaunchWaitsForALockedKeyringQuitsWithinFiveSecondsAndTheKeyringLives)
{
    if (!private_keyring::inside(kInsideMarker))
        return private_keyring::runCurrentTestInPrivateKeyring(kInsideMarker, u"quit-test"_s);
    // A saved sign-in for the default connection, which the launch reads to show the account.
    const QString authority = CloudTokens::namespaceFor(APIBase(ProductPreferences().apiBase));
    SecretServiceTokenVault().save("saved sign-in", authority);
    private_keyring::lockLoginCollection();
    const qint64 keyring = private_keyring::keyringProcess();
    ASSERT_NE(keyring, 0);

    ApplicationProcess application(QStringLiteral(QUORVANTIS_APP), {});
    ASSERT_TRUE(application.waitForWindow(u"Quorvantis"_s).has_value()) << application.standardError().constData();
    ASSERT_TRUE(runUntilAskingEvery(100ms, [] { return !private_keyring::unlockPromptWindows().isEmpty(); }, 15s))
        << "the launch never asked for the unlock: " << application.standardError().constData();

    // Within the five seconds the README promises a signalled quit.
    ASSERT_EQ(::kill(pid_t(application.pid()), SIGTERM), 0);
    EXPECT_EQ(application.waitForExit(5s), 0) << application.standardError().constData();

    // The keyring that ran before still serves its collection to every other program; its prompt
    // went with the application, and its window is the user's to answer.
    EXPECT_TRUE(private_keyring::openPrompts().isEmpty()) << private_keyring::openPrompts().join(u' ').toStdString();
    EXPECT_EQ(private_keyring::keyringProcess(), keyring);
    EXPECT_TRUE(private_keyring::servesLoginCollection());
    private_keyring::unlockLoginCollection(u"quit-test"_s);
    EXPECT_EQ(SecretServiceTokenVault().load(authority), QByteArray("saved sign-in"));
    EXPECT_EQ(private_keyring::keyringProcess(), keyring);
}

} // namespace keyring_wait_quit_end_to_end_test
