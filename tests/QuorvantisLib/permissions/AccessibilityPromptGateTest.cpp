// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisLib/permissions/AccessibilityPromptGate.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {
// The system's side of the gate: its trust, and how often it was asked to prompt.
struct FakeSystem {
    // Read anew on every check, so a test can grant or withdraw trust between two calls to the
    // gate.
    bool trusted = false;
    // The answer that prompt() writes into `trusted` and returns. The default, false, plays a user
    // who does not grant access.
    bool trustedAfterPrompt = false;
    int prompts = 0;

    // This closure and the one from prompt() capture `this`, so the FakeSystem must outlive every
    // call that receives them.
    std::function<bool()> isTrusted()
    {
        return [this] { return trusted; };
    }
    std::function<bool()> prompt()
    {
        return [this] {
            ++prompts;
            trusted = trustedAfterPrompt;
            return trusted;
        };
    }
};

// In the expected results the first value is the trust and the second tells whether this very call
// prompted.
TEST(AccessibilityPromptGate, TrustedProcessNeverPromptsNorCounts)
{
    AccessibilityPromptGate gate;
    FakeSystem system{.trusted = true};
    for (int call = 0; call < 3; ++call)
        EXPECT_EQ(gate.trustForProtectedOperation(system.isTrusted(), system.prompt()),
                  (AccessibilityTrustResult{true, false}));
    EXPECT_EQ(system.prompts, 0);
    EXPECT_EQ(gate.promptRequestCount(), 0);
}

TEST(AccessibilityPromptGate, UntrustedProcessPromptsAutomaticallyOnlyOnce)
{
    // Runs once with the prompt declined and once with it granted, since the automatic prompt is
    // used up in both cases.
    for (const bool grantedAtPrompt : {false, true}) {
        AccessibilityPromptGate gate;
        FakeSystem system{.trustedAfterPrompt = grantedAtPrompt};
        EXPECT_EQ(gate.trustForProtectedOperation(system.isTrusted(), system.prompt()),
                  (AccessibilityTrustResult{grantedAtPrompt, true}));
        EXPECT_EQ(gate.promptRequestCount(), 1);

        // Takes trust away again after the granted run. Without this the next calls would stop at
        // the trust check and say nothing about the once-only rule.
        system.trusted = false;
        EXPECT_EQ(gate.trustForProtectedOperation(system.isTrusted(), system.prompt()),
                  (AccessibilityTrustResult{false, false}));
        EXPECT_EQ(gate.trustForProtectedOperation(system.isTrusted(), system.prompt()),
                  (AccessibilityTrustResult{false, false}));
        EXPECT_EQ(system.prompts, 1);
        EXPECT_EQ(gate.promptRequestCount(), 1);
    }
}

// A spent prompt must not freeze the first answer: the second call asks the system again and
// returns the new trust without prompting.
TEST(AccessibilityPromptGate, TrustGrantedLaterIsSeenWithoutAnotherPrompt)
{
    AccessibilityPromptGate gate;
    FakeSystem system;
    gate.trustForProtectedOperation(system.isTrusted(), system.prompt());
    system.trusted = true;
    EXPECT_EQ(gate.trustForProtectedOperation(system.isTrusted(), system.prompt()),
              (AccessibilityTrustResult{true, false}));
    EXPECT_EQ(system.prompts, 1);
}

// Explicit and automatic requests share one count, so a user who has just been asked on purpose is
// not asked again by the next protected operation.
TEST(AccessibilityPromptGate, ExplicitRequestSuppressesLaterAutomaticPrompts)
{
    AccessibilityPromptGate gate;
    FakeSystem system;
    EXPECT_EQ(gate.requestExplicitly(system.isTrusted(), system.prompt()), (AccessibilityTrustResult{false, true}));
    EXPECT_EQ(gate.promptRequestCount(), 1);

    EXPECT_EQ(gate.trustForProtectedOperation(system.isTrusted(), system.prompt()),
              (AccessibilityTrustResult{false, false}));
    EXPECT_EQ(system.prompts, 1);
    EXPECT_EQ(gate.promptRequestCount(), 1);
}

// Unlike the automatic path, requestExplicitly() is not limited to one prompt per gate.
TEST(AccessibilityPromptGate, EveryExplicitRequestPromptsAgainAndReportsTheFinalCheck)
{
    AccessibilityPromptGate gate;
    FakeSystem system;
    gate.trustForProtectedOperation(system.isTrusted(), system.prompt());
    gate.requestExplicitly(system.isTrusted(), system.prompt());
    // The prompt's own answer is ignored; the check afterwards decides.
    system.trustedAfterPrompt = true;
    // The prompt returns true and the check passed here returns false, so the two sources disagree
    // and the result shows which one counts.
    const auto result = gate.requestExplicitly([] { return false; }, system.prompt());
    EXPECT_EQ(result, (AccessibilityTrustResult{false, true}));
    // One automatic prompt and two explicit ones make three.
    EXPECT_EQ(system.prompts, 3);
    EXPECT_EQ(gate.promptRequestCount(), 3);
}

// Eight threads share one gate that is never trusted, so the gate itself has to choose a single
// caller to prompt, and the other seven must learn that they did not.
TEST(AccessibilityPromptGate, RacingAutomaticCallersPromptOnce)
{
    AccessibilityPromptGate gate;
    // Both counters are atomic because the lambdas update them from several threads.
    std::atomic<int> prompts = 0;
    std::atomic<int> didPrompt = 0;
    std::vector<std::thread> callers;
    for (int i = 0; i < 8; ++i) {
        callers.emplace_back([&] {
            const auto result = gate.trustForProtectedOperation([] { return false; }, [&] {
                ++prompts;
                return false;
            });
            // The bool adds 0 or 1, so the sum is the number of callers told that they prompted.
            didPrompt += result.didPrompt;
        });
    }
    // The totals are read after all threads have ended; joining is also required before the vector
    // of threads is destroyed.
    for (auto &caller : callers)
        caller.join();
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(didPrompt, 1);
    EXPECT_EQ(gate.promptRequestCount(), 1);
}

// Just the trust is taken from the new check, in either direction: it can be gained, as in the
// first case, or lost, as in the second. `didPrompt` passes through unchanged.
TEST(AccessibilityPromptGate, RecheckRefreshesTrustAndKeepsDidPrompt)
{
    EXPECT_EQ(AccessibilityPromptGate::recheckExplicitRequest({false, true}, [] { return true; }),
              (AccessibilityTrustResult{true, true}));
    EXPECT_EQ(AccessibilityPromptGate::recheckExplicitRequest({true, false}, [] { return false; }),
              (AccessibilityTrustResult{false, false}));
}

struct WaitCase {
    const char *name;
    int attempts;
    // Counted from 1. The check lambda increments before comparing, so its first value is 1 and a
    // 0 here can never be equal.
    int trustedFromCheck;   // 0: never
    int expectedChecks;
    int expectedWaits;
    bool expectedTrusted;
};

// Waits fall between checks, so an ungranted run of 3 attempts has 3 checks and 2 waits. Trust at
// check 2 ends the run after check, wait, check. Zero and negative attempts still make one check,
// so the result rests on a fresh answer.
const WaitCase kWaitCases[] = {
    {"zeroAttemptsChecksOnce", 0, 0, 1, 0, false},
    {"negativeAttemptsChecksOnce", -2, 0, 1, 0, false},
    {"oneAttemptNeverWaits", 1, 0, 1, 0, false},
    {"grantedBeforeSecondCheck", 3, 2, 2, 1, true},
    {"grantedAtFirstCheck", 3, 1, 1, 0, true},
    {"neverGrantedNoWaitAfterLast", 3, 0, 3, 2, false},
};

class WaitForExplicitRequest : public testing::TestWithParam<WaitCase> {};

// Both callbacks just count, so no real time passes. The request enters with `didPrompt` true, and
// that must still be set in the result.
TEST_P(WaitForExplicitRequest, PollsBetweenChecksOnly)
{
    const WaitCase &c = GetParam();
    int checks = 0;
    int waits = 0;
    const auto result = AccessibilityPromptGate::waitForExplicitRequestCompletion(
        {false, true}, c.attempts, [&] { ++waits; },
        [&] { return ++checks == c.trustedFromCheck; });
    EXPECT_EQ(result, (AccessibilityTrustResult{c.expectedTrusted, true}));
    EXPECT_EQ(checks, c.expectedChecks);
    EXPECT_EQ(waits, c.expectedWaits);
}

INSTANTIATE_TEST_SUITE_P(AccessibilityPromptGate, WaitForExplicitRequest, testing::ValuesIn(kWaitCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Compares addresses, because two separate gates would each allow an automatic prompt of their
// own.
TEST(AccessibilityPromptGate, ProcessSharedIsOneGate)
{
    EXPECT_EQ(&AccessibilityPromptGate::processShared(), &AccessibilityPromptGate::processShared());
}
}
