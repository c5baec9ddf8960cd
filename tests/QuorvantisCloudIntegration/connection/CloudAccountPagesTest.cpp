// SPDX-License-Identifier: GPL-3.0-or-later
// The account page and the hosted usage of a signed-in account against the hosted double.
#include "CloudSignInFixture.h"

namespace cloud_account_pages_test {

// Asks the controller for the account page and for the hosted usage of an account, and compares
// the answers with what the hosted double serves. Usage is read with a saved sign-in, so those
// tests call signedIn first. The double's usage document can be altered before a request, which is
// how faulty answers are produced.
class CloudAccountPagesTest : public CloudSignInFixture {
protected:
    CloudOutcome<ProductAccountUsage> usage(const QString &accountID)
    {
        return cloudOutcomeOf(SharedTask<ProductAccountUsage>(controller->accountUsage(hosted.apiBase(), accountID)));
    }
};

TEST_F(CloudAccountPagesTest, TheAccountPageIsAtTheBrokersOrigin)
{
    const CloudOutcome<QUrl> page = cloudOutcomeOf(SharedTask<QUrl>(controller->accountURL(hosted.apiBase())));
    ASSERT_TRUE(page.value) << page.productError();
    EXPECT_EQ(page.value->toString(), hosted.origin() + QStringLiteral("/account"));

    // An API base that is not the double's ends as a cancellation and not as a product error, so
    // there is no sentence to show.
    const CloudOutcome<QUrl> elsewhere =
        cloudOutcomeOf(SharedTask<QUrl>(controller->accountURL(QStringLiteral("https://api.example.invalid/v1/"))));
    EXPECT_TRUE(elsewhere.errorAs<CancellationError>());
}

TEST_F(CloudAccountPagesTest, UsageIsReadForTheRequestedAccountOnly)
{
    struct Case {
        const char *name;
        std::function<void(HostedDouble &)> change;
        // Asked for another account than the double's.
        bool otherAccount;
        std::string error;
    };
    // In the second row the double still answers for its own account, so the mismatch with the
    // requested one is what fails. In the last row the padding alone is 16,384 characters, and the
    // JSON around it takes the body over the limit.
    const Case cases[] = {
        {"the account's usage", [](HostedDouble &) {}, false, ""},
        {"another account's answer", [](HostedDouble &) {}, true, "Cloud usage is unavailable."},
        {"a usage that fails its checks",
         [](HostedDouble &service) { service.usage.insert(QStringLiteral("source"), QStringLiteral("bartered")); }, false,
         "Cloud usage is unavailable."},
        {"an answer over 16,384 bytes",
         [](HostedDouble &service) { service.usage.insert(QStringLiteral("padding"), QString(16384, QLatin1Char('x'))); },
         false, "The hosted API returned an unexpected response."},
    };
    signedIn();
    const QJsonObject served = hosted.usage;
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // Puts the original document back first, so that one row's change does not carry over into
        // the next.
        hosted.usage = served;
        row.change(hosted);
        const CloudOutcome<ProductAccountUsage> outcome =
            usage(row.otherAccount ? QStringLiteral("account-2") : hosted.account.id);
        EXPECT_EQ(outcome.productError(), row.error);
        if (row.error.empty()) {
            EXPECT_EQ(outcome.value, ProductAccountUsage::fromJson(served));
        }
    }
}

TEST_F(CloudAccountPagesTest, UsageIsStillReadFromASessionWhoseRenewalNeverCameBack)
{
    CloudTokens inFlight = signedIn();
    inFlight.refreshState = RefreshState::inFlight;
    // Overwrites the record signedIn left under the same namespace, so the controller finds a
    // renewal that was begun and has no result.
    vault->save(inFlight.encoded(), CloudTokens::namespaceFor(base()));

    const CloudOutcome<ProductAccountUsage> outcome = usage(hosted.account.id);
    // The renewal's unknown state must not stand in the way of a read: the saved session still
    // fetches the usage.
    ASSERT_TRUE(outcome.value) << outcome.productError();
    EXPECT_EQ(outcome.value->planName, QStringLiteral("Test plan"));
}

} // namespace cloud_account_pages_test
