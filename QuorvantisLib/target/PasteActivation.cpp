// SPDX-License-Identifier: GPL-3.0-or-later
#include "PasteActivation.h"

// Judges a paste target through a fixed chain of tests in which the first that fails gives the
// verdict, and times deliveries against one shared starting instant. The running process is
// checked before focus, so a replaced target is reported at once instead of being waited for.
PasteActivationReadiness PasteActivation::decideReadiness(const PasteApplicationObservation &expected,
    const std::optional<PasteApplicationObservation> &live, const std::optional<PasteApplicationObservation> &frontmost,
    bool accessibilityTrusted, bool cancelled, bool requiresProcessIdentity)
{
    using Readiness = PasteActivationReadiness;
    const Readiness processChanged = Readiness::unavailable(PasteActivationFailure::processChanged);

    if (cancelled)
        return Readiness::unavailable(PasteActivationFailure::cancelled);
    if (!accessibilityTrusted)
        return Readiness::unavailable(PasteActivationFailure::permissionChanged);
    if (!live || live->isTerminated)
        return Readiness::unavailable(PasteActivationFailure::targetUnavailable);
    if (live->pid != expected.pid || live->bundleIdentifier != expected.bundleIdentifier
        || live->launchDate != expected.launchDate)
        return processChanged;
    // The launch dates are equal by now, but two absent dates also compare equal. This test
    // refuses that case when the instance has to be proven.
    if (requiresProcessIdentity && !expected.launchDate)
        return processChanged;
    if (expected.isRegular && !live->isRegular)
        return processChanged;

    // Another application in front only means waiting; the expected pid in front with another
    // identity means the process was replaced.
    if (!frontmost || frontmost->pid != live->pid)
        return Readiness::waitingForFocus();
    // The frontmost record is a separate observation, so a pid that matches `live` is not proof
    // enough and the identity is compared again.
    if (frontmost->bundleIdentifier != expected.bundleIdentifier || frontmost->launchDate != expected.launchDate
        || frontmost->isTerminated)
        return processChanged;
    if (expected.isRegular && !frontmost->isRegular)
        return processChanged;
    return Readiness::ready();
}

std::chrono::nanoseconds PasteActivation::clockOrigin()
{
    // A function-local static is initialised once, even when threads race to the first call, so
    // later calls return the same instant.
    static const std::chrono::nanoseconds origin = systemClock().now();
    return origin;
}

DeliveryTime PasteActivation::sinceClockOrigin()
{
    // The origin must be read before the current time. On the first call the reverse order would
    // set the origin after "now" and give a negative time.
    const std::chrono::nanoseconds origin = clockOrigin();
    return std::chrono::duration_cast<DeliveryTime>(systemClock().now() - origin);
}
