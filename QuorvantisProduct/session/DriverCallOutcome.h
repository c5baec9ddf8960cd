// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <exception>
#include <optional>

// How one driver call of a Library operation ended. It counts as cancelled when the call's token was
// cancelled by the time it ended, even if the driver returned normally, or when it ended with
// CancellationError; every other error is a failure.
struct DriverCallOutcome {
    enum class Ending { returned, cancelled, failed };

    Ending ending = Ending::returned;
    std::exception_ptr failure {}; // the error of a failed call

    // The failure when it is an `Error`; none otherwise.
    template<typename Error>
    std::optional<Error> failureAs() const
    {
        if (!failure)
            return std::nullopt;
        try {
            std::rethrow_exception(failure);
        } catch (const Error &error) {
            return error;
        } catch (...) {
            return std::nullopt;
        }
    }
};
