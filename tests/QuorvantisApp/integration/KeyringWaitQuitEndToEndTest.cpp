// SPDX-License-Identifier: GPL-3.0-or-later
// The real executable asked to quit while it waits at launch for a locked keyring: the unlock
// prompt stands for as long as the user leaves it, so the quit abandons the wait instead of being
// refused as busy. The test runs in a copy of this program with a session bus and keyring of its
// own, which it locks.
#include <tests/support/ApplicationProcess.h>
#include <tests/support/PolledWait.h>
#include <tests/support/PrivateKeyring.h>

#include <QuorvantisCloudIntegration/auth/CloudTokens.h>
#include <QuorvantisCloudIntegration/auth/SecretServiceTokenVault.h>
#include <QuorvantisProduct/model/APIBase.h>
#include <QuorvantisProduct/model/ProductPreferences.h>

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <algorithm>
#include <csignal>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace keyring_wait_quit_end_to_end_test {

const char *const kInsideMarker = "QUORVANTIS_PRIVATE_QUIT_KEYRING";

TEST(KeyringWaitQuit, SigtermWhileTheLaunchWaitsForALockedKeyringQuitsWithinFiveSeconds)
{
    if (!private_keyring::inside(kInsideMarker))
        return private_keyring::runCurrentTestInPrivateKeyring(kInsideMarker, u"quit-test"_s);
    // A saved sign-in for the default connection, which the launch reads to show the account.
    SecretServiceTokenVault().save("saved sign-in", CloudTokens::namespaceFor(APIBase(ProductPreferences().apiBase)));
    private_keyring::lockLoginCollection();

    ApplicationProcess application(QStringLiteral(QUORVANTIS_APP), {});
    ASSERT_TRUE(application.waitForWindow(u"Quorvantis"_s).has_value()) << application.standardError().constData();
    ASSERT_TRUE(runUntilAskingEvery(100ms, [] { return !private_keyring::unlockPromptWindows().isEmpty(); }, 15s))
        << "the launch never asked for the unlock: " << application.standardError().constData();

    // Within the five seconds the README promises a signalled quit, the prompt dismissed on the way.
    QElapsedTimer sinceSignalled;
    sinceSignalled.start();
    ASSERT_EQ(::kill(pid_t(application.pid()), SIGTERM), 0);
    EXPECT_EQ(application.waitForExit(5s), 0) << application.standardError().constData();
    const std::chrono::milliseconds left = 5s - std::chrono::milliseconds(sinceSignalled.elapsed());
    EXPECT_TRUE(runUntilAskingEvery(100ms, [] { return private_keyring::unlockPromptWindows().isEmpty(); },
                                    std::max(left, 0ms)))
        << "the unlock prompt stays on screen";
    EXPECT_TRUE(private_keyring::openPrompts().isEmpty()) << private_keyring::openPrompts().join(u' ').toStdString();
}

} // namespace keyring_wait_quit_end_to_end_test
