// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PasteActivationReadiness.h"

#include <QString>

#include <chrono>
#include <optional>

// Every delivery time: seconds as a 64-bit floating-point number.
using DeliveryTime = std::chrono::duration<double>;

// What was done to bring a paste target forward.
enum class PasteActivationAttempt {
    notAttempted, // no activation request was made
    alreadyFrontmost, // ready at the first check, so no request was needed
    accepted, // a request was made and sent
    rejected, // a request was made and refused
};

// The raw values are the case names.
QString toString(PasteActivationAttempt attempt);
std::optional<PasteActivationAttempt> pasteActivationAttemptFromString(const QString &rawValue);

// How the activation phase of one paste transaction ended.
struct PasteActivationReport {
    PasteActivationAttempt attempt = PasteActivationAttempt::notAttempted;
    std::optional<PasteActivationFailure> failure; // absent when the target became ready
    DeliveryTime elapsed { 0 }; // from the start of the phase to the report

    // "paste activation request=<attempt> readiness=<failure or ready> elapsed_ms=<whole ms>"; the
    // milliseconds are truncated, and a negative or not-a-number time counts as 0.
    QString logLine() const;

    bool operator==(const PasteActivationReport &) const = default;
};
