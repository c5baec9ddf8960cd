// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisLocalIntegration/errors/LocalTranscriptionError.h>

#include <functional>
#include <optional>
#include <ostream>

namespace run_outcome {

using Case = LocalTranscriptionError::Case;

// What a run ended with: success, a cancellation or an error.
struct Outcome {
    // With neither member set the outcome is a success, so a default-constructed Outcome equals
    // kSuccess.
    bool cancelled = false;
    std::optional<LocalTranscriptionError> error{};
    friend bool operator==(const Outcome &, const Outcome &) = default;
};

inline const Outcome kSuccess{};
inline const Outcome kCancelled{.cancelled = true};
// Leaves cancelled false, so a failure never compares equal to kCancelled.
inline Outcome failure(const LocalTranscriptionError &error)
{
    return {.error = error};
}
inline Outcome failure(Case errorCase)
{
    return failure(LocalTranscriptionError(errorCase));
}

inline void PrintTo(const Outcome &outcome, std::ostream *out)
{
    *out << (outcome.error ? outcome.error->description().toStdString() : outcome.cancelled ? "cancelled" : "success");
}

// Turns the two expected exception types into values that tests can compare. Any other exception
// passes through to the caller, so an unexpected one is not mistaken for an outcome.
inline Outcome outcomeOf(const std::function<void()> &body)
{
    try {
        body();
        return kSuccess;
    } catch (const CancellationError &) {
        return kCancelled;
    } catch (const LocalTranscriptionError &error) {
        return failure(error);
    }
}

} // namespace run_outcome
