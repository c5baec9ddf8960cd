// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisViews/onboarding/AccountOnboardingState.h>

#include <gtest/gtest.h>

namespace {
using Restoration = HostedAccountRestoration;

// Checks how three inputs, a running sign-in, the restoration case and the option to move to a
// browser, are turned into what the onboarding screen shows. Each row of the table holds the
// inputs with the whole expected state, and a single loop passes them to
// AccountOnboardingState::of and compares the result field by field. No widget or session takes
// part, so a failure here points at the mapping itself.
struct OnboardingStateCase {
    const char *name;
    bool isSigningIn;
    Restoration::Case restoration;
    bool canOpenSignInBrowser;
    AccountOnboardingState expected;
};

const AccountOnboardingState kOnboardingStart {};
// Must stay above the table: the row that may move to the browser copies progressText from it, and
// objects in one source file are initialized in the order they are defined.
const AccountOnboardingState kOnboardingSigningIn { .showsProgress = true,
                                          .progressText = QStringLiteral("Finish signing in in your browser."),
                                          .showsCancelSignIn = true };

// Rows name only the fields that differ from the default state, so a field left out is still
// compared, against its default.
const OnboardingStateCase kOnboardingStateCases[] = {
    { "idle", false, Restoration::idle, false, kOnboardingStart },
    { "retry available", false, Restoration::retryAvailable, false, { .showsRetryConnection = true } },
    { "sign-in required", false, Restoration::signInRequired, false, kOnboardingStart },
    { "restoring", false, Restoration::restoring, false,
      { .showsProgress = true, .progressText = QStringLiteral("Restoring your account\u2026") } },
    { "signing in, may move to the browser", true, Restoration::idle, true,
      { .showsProgress = true, .progressText = kOnboardingSigningIn.progressText, .showsOpenInBrowser = true, .showsCancelSignIn = true } },
    { "signing in the browser", true, Restoration::idle, false, kOnboardingSigningIn },
    // A sign-in outranks a restoration, and hides "Retry connection".
    { "signing in while restoring", true, Restoration::restoring, false, kOnboardingSigningIn },
    { "signing in after a failed reconnection", true, Restoration::retryAvailable, false, kOnboardingSigningIn },
};

TEST(AccountOnboardingState, FollowsTheSignInAndTheRestoration)
{
    for (const OnboardingStateCase &testCase : kOnboardingStateCases) {
        SCOPED_TRACE(testCase.name);
        const AccountOnboardingState state =
            AccountOnboardingState::of(testCase.isSigningIn, testCase.restoration, testCase.canOpenSignInBrowser);
        EXPECT_EQ(state.showsProgress, testCase.expected.showsProgress);
        EXPECT_EQ(state.showsRetryConnection, testCase.expected.showsRetryConnection);
        // Compared as std::string so that a failure prints readable text.
        EXPECT_EQ(state.progressText.toStdString(), testCase.expected.progressText.toStdString());
        EXPECT_EQ(state.showsOpenInBrowser, testCase.expected.showsOpenInBrowser);
        EXPECT_EQ(state.showsCancelSignIn, testCase.expected.showsCancelSignIn);
    }
}
}
