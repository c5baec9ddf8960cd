// SPDX-License-Identifier: GPL-3.0-or-later
// A locked keyring while the saved sign-in is read: the controller says it waits for the unlock
// and the main loop keeps turning for as long as the desktop's prompt stands. Each test runs in a
// copy of this program with a session bus and keyring of its own, which it may lock.
#include <tests/QuorvantisCloudIntegration/connection/CloudSignInFixture.h>
#include <tests/support/MainThreadPulse.h>
#include <tests/support/PrivateKeyring.h>

#include <QElapsedTimer>

using namespace std::chrono_literals;

namespace cloud_keyring_lock_integration_test {

const char *const kInsideMarker = "QUORVANTIS_PRIVATE_SIGN_IN_KEYRING";

class CloudKeyringLockIntegration : public CloudSignInFixture {
protected:
    static bool inside() { return private_keyring::inside(kInsideMarker); }

    void SetUp() override
    {
        if (!inside())
            return;
        vault = std::make_shared<SecretServiceTokenVault>();
        remake({});
        controller->setOnKeyringWait([this](bool waiting) { waits.append(waiting); });
    }

    // The unlock waits the controller told of, in order.
    QList<bool> waits;
};

// No other program can stand in for a user pressing Cancel on the prompt: the wait ends here as it
// does at quit, with the controller going.
TEST_F(CloudKeyringLockIntegration, RestoreWaitsForTheUnlockWithoutHoldingTheMainLoopAndEndsWithTheController)
{
    if (!inside())
        return private_keyring::runCurrentTestInPrivateKeyring(kInsideMarker, QStringLiteral("sign-in-test"));
    const CloudTokens session = signedIn();
    ASSERT_TRUE(session.verifiedAccount);
    private_keyring::lockLoginCollection();
    const qint64 keyring = private_keyring::keyringProcess();

    const MainThreadPulse pulse;
    const SharedTask<ProductAccount> restoring(controller->restoreLocalAccount(hosted.apiBase()));
    ASSERT_TRUE(runUntil([&] { return controller->isWaitingForKeyring(); }, 10s)) << "no unlock prompt was awaited";
    EXPECT_EQ(waits, QList<bool> {true});
    // The prompt stands; the restore waits for it and the loop goes on.
    runUntil([&] { return restoring.isFinished(); }, 2s);
    EXPECT_FALSE(restoring.isFinished());
    EXPECT_LE(pulse.worstLateness(), 100ms) << "beats: " << pulse.beats();

    // As at quit: the controller goes without waiting on the user. Its vault call is left, the
    // prompt with it, which the keyring would not survive being dismissed: the vault's thread
    // ends well within the worker's patience.
    QElapsedTimer going;
    going.start();
    controller.reset();
    EXPECT_LT(going.elapsed(), TokenVaultWorker::kStopPatience.count());
    // The restore ends with it: nobody awaits it for ever.
    EXPECT_TRUE(runUntil([&] { return restoring.isFinished(); }, 5s));
    EXPECT_ANY_THROW(waitFor(restoring.future()));
    // The keyring that ran before still serves its collection.
    EXPECT_EQ(private_keyring::keyringProcess(), keyring);
    EXPECT_TRUE(private_keyring::servesLoginCollection());
    // The process ends normally after this, with the keyring still locked: the copy's result says.
}

} // namespace cloud_keyring_lock_integration_test
