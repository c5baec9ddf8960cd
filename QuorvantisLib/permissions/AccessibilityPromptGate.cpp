// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccessibilityPromptGate.h"

#include <QuorvantisPlatform/AccessibilityTrust.h>

#include <algorithm>

// Allows one automatic trust prompt for each gate, while explicit requests prompt every time. A
// protected operation checks trust first and then tries to claim the automatic prompt; only the
// call that wins the claim sends the request. An explicit request uses up the claim too. The mutex
// guards the flag and the counter, and the callbacks run without it held.
AccessibilityPromptGate &AccessibilityPromptGate::processShared()
{
    static AccessibilityPromptGate gate;
    return gate;
}

AccessibilityTrustResult AccessibilityPromptGate::trustForProtectedOperation()
{
    return trustForProtectedOperation(isAccessibilityTrusted, requestAccessibilityTrust);
}

AccessibilityTrustResult AccessibilityPromptGate::trustForProtectedOperation(
    const std::function<bool()> &isTrusted, const std::function<bool()> &request)
{
    // Checked before the claim, so a trusted process does not use up its one prompt.
    if (isTrusted())
        return {true, false};
    if (!claimAutomaticPrompt())
        return {false, false};
    return {request(), true};
}

AccessibilityTrustResult AccessibilityPromptGate::requestExplicitly()
{
    return requestExplicitly(isAccessibilityTrusted, requestAccessibilityTrust);
}

AccessibilityTrustResult AccessibilityPromptGate::requestExplicitly(const std::function<bool()> &isTrusted,
                                                                    const std::function<bool()> &requestPrompt)
{
    // Recorded before prompting, so a protected operation on another thread does not prompt as
    // well in the meantime.
    recordExplicitRequest();
    requestPrompt();
    // Trust is read afresh; the request's own return value is not used.
    return {isTrusted(), true};
}

AccessibilityTrustResult AccessibilityPromptGate::requestExplicitly(const std::function<bool()> &requestPrompt)
{
    return requestExplicitly(isAccessibilityTrusted, requestPrompt);
}

AccessibilityTrustResult AccessibilityPromptGate::recheckExplicitRequest(const AccessibilityTrustResult &earlier,
                                                                         const std::function<bool()> &isTrusted)
{
    return {isTrusted(), earlier.didPrompt};
}

AccessibilityTrustResult AccessibilityPromptGate::waitForExplicitRequestCompletion(
    const AccessibilityTrustResult &earlier, int attempts,
    const std::function<void()> &waitBetweenAttempts, const std::function<bool()> &isTrusted)
{
    const int checks = std::max(attempts, 1);
    for (int attempt = 1; attempt <= checks; ++attempt) {
        if (isTrusted())
            return {true, earlier.didPrompt};
        // Waits only between checks: 3 attempts make up to three checks and two waits, while 0
        // makes one check and no wait.
        if (attempt < attempts)
            waitBetweenAttempts();
    }
    return {false, earlier.didPrompt};
}

qint64 AccessibilityPromptGate::promptRequestCount() const
{
    const std::lock_guard lock(m_mutex);
    return m_promptRequests;
}

// Test and set happen under one lock, so two threads cannot both win.
bool AccessibilityPromptGate::claimAutomaticPrompt()
{
    const std::lock_guard lock(m_mutex);
    if (m_automaticPromptAttempted)
        return false;
    m_automaticPromptAttempted = true;
    ++m_promptRequests;
    return true;
}

void AccessibilityPromptGate::recordExplicitRequest()
{
    const std::lock_guard lock(m_mutex);
    m_automaticPromptAttempted = true;
    ++m_promptRequests;
}
