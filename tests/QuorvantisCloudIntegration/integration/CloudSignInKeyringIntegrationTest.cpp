// SPDX-License-Identifier: GPL-3.0-or-later
// A browser sign-in against the hosted double whose record lands in the session's Secret Service.
#include <QuorvantisFoundation/Sha256.h>

#include <tests/QuorvantisCloudIntegration/connection/CloudSignInFixture.h>

#include <QProcess>

namespace cloud_sign_in_keyring_integration_test {

// Signs in through a controller backed by the Secret Service and checks the stored record from two
// sides. secret-tool counts the keyring items from another process, while a second vault object
// reads the bytes back for comparison with the account the sign-in returned. TearDown deletes the
// item because the keyring outlives the test.
class CloudSignInKeyringIntegration : public CloudSignInFixture {
protected:
    CloudSignInKeyringIntegration()
    {
        vault = std::make_shared<SecretServiceTokenVault>();
        remake({});
    }

    void TearDown() override { EXPECT_NO_THROW(vault->deleteItem(CloudTokens::namespaceFor(base()))); }
};

// How many items secret-tool finds for the record of `authority`.
qsizetype keyringItemsFor(const QString &authority)
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
               {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("service"),
                QStringLiteral("com.tavro.quorvantis.app.auth.broker-v1"), QStringLiteral("account"),
                sha256Hex(authority.toUtf8())});
    EXPECT_TRUE(tool.waitForFinished(30'000));
    // Counts the lines that open with a bracket. The newline put in front lets the first line
    // match too: "[a]" followed by a line "[b]" gives 2, where the bare output would give 1.
    return ("\n" + tool.readAllStandardOutput()).count("\n[");
}

TEST_F(CloudSignInKeyringIntegration, OneSignInLeavesOneItemThatAFreshVaultReadsBack)
{
    const SharedTask<ProductAccount> signingIn = signIn(SignInBrowser::defaultBrowser);
    awaitBrowser();
    EXPECT_TRUE(controller->receiveOpenedURL(browser.awaitCallback()));
    const CloudOutcome<ProductAccount> outcome = cloudOutcomeOf(signingIn);
    ASSERT_TRUE(outcome.value) << outcome.productError();

    const QString authority = CloudTokens::namespaceFor(base());
    EXPECT_EQ(keyringItemsFor(authority), 1);
    // A new object, so the bytes cannot come from anything the controller's vault holds in memory.
    SecretServiceTokenVault fresh;
    const std::optional<QByteArray> bytes = fresh.load(authority);
    ASSERT_TRUE(bytes);
    const CloudTokens record = CloudTokens::decode(*bytes);
    EXPECT_NO_THROW((void)record.validated(base(), std::nullopt, fakeNow()));
    ASSERT_TRUE(record.verifiedAccount);
    EXPECT_EQ(record.verifiedAccount->validated(base()), *outcome.value);
}

} // namespace cloud_sign_in_keyring_integration_test
