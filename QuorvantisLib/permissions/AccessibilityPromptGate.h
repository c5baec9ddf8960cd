// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <functional>
#include <mutex>

// The Accessibility trust after a call, and whether that call asked the user for it.
struct AccessibilityTrustResult {
    bool trusted = false;
    bool didPrompt = false;
    bool operator==(const AccessibilityTrustResult &) const = default;
};

// Lets automatic work ask the user for Accessibility trust at most once per process, while an
// explicit request from the user may ask at any time and ends automatic asking for good. Trust
// itself is asked of the system on every call, never cached. Safe to share between threads: the
// lock guards only the flag and the counter, and no system call runs under it.
class AccessibilityPromptGate {
public:
    AccessibilityPromptGate() = default;
    AccessibilityPromptGate(const AccessibilityPromptGate &) = delete;
    AccessibilityPromptGate &operator=(const AccessibilityPromptGate &) = delete;

    // The gate the whole process shares, created on first use from any thread.
    static AccessibilityPromptGate &processShared();

    // Trust for a paste or read-back; untrusted, asks the user unless automatic asking was used up.
    AccessibilityTrustResult trustForProtectedOperation();
    // The same with `isTrusted` for the check and `request` for the asking call, whose answer
    // becomes the trust.
    AccessibilityTrustResult trustForProtectedOperation(const std::function<bool()> &isTrusted,
                                                        const std::function<bool()> &request);

    // The user asked for trust: asks the system (its answer ignored), then checks again.
    AccessibilityTrustResult requestExplicitly();
    AccessibilityTrustResult requestExplicitly(const std::function<bool()> &isTrusted,
                                               const std::function<bool()> &requestPrompt);
    AccessibilityTrustResult requestExplicitly(const std::function<bool()> &requestPrompt);

    // Refreshes `trusted` of an earlier result and keeps its `didPrompt`.
    static AccessibilityTrustResult recheckExplicitRequest(const AccessibilityTrustResult &earlier,
                                                           const std::function<bool()> &isTrusted);

    // Polls `isTrusted` up to `attempts` times (at least once), calling `waitBetweenAttempts`
    // between checks but never after the last; the caller chooses the pause.
    static AccessibilityTrustResult waitForExplicitRequestCompletion(
        const AccessibilityTrustResult &earlier, int attempts,
        const std::function<void()> &waitBetweenAttempts, const std::function<bool()> &isTrusted);

    qint64 promptRequestCount() const;

private:
    // Uses up the automatic prompt; false when it was already used.
    bool claimAutomaticPrompt();
    void recordExplicitRequest();

    mutable std::mutex m_mutex;
    bool m_automaticPromptAttempted = false;
    qint64 m_promptRequests = 0;
};
