// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PasteActivationReadiness.h"
#include "PasteActivationReport.h"
#include "PasteApplicationObservation.h"

#include <QuorvantisFoundation/Clock.h>

#include <functional>
#include <optional>

// The activation phase of one paste, as the coordinator drives it: ask the desktop to bring the
// target forward, observe whether it is ready, and report how the phase ended (at most once). All
// three run on the main thread.
struct PasteActivation {
    // True when the request was sent, which is not yet focus.
    std::function<bool()> request;
    std::function<PasteActivationReadiness()> readiness;
    std::function<void(const PasteActivationReport &)> report;

    // The verdict on a target from observations made now: the paste may go ahead only into the
    // very process instance that was resolved, once it is in front and trust holds. Cancellation
    // outranks lost trust, and lost trust a vanished target. `live` is the process that now has
    // `expected.pid`. Pure.
    static PasteActivationReadiness decideReadiness(const PasteApplicationObservation &expected,
        const std::optional<PasteApplicationObservation> &live,
        const std::optional<PasteApplicationObservation> &frontmost, bool accessibilityTrusted, bool cancelled,
        bool requiresProcessIdentity);

    // The one instant of the process from which delivery times are measured, on the system clock
    // (CLOCK_BOOTTIME, which counts on through suspend); taken on first use.
    static std::chrono::nanoseconds clockOrigin();
    // Seconds from clockOrigin() to now.
    static DeliveryTime sinceClockOrigin();
};
