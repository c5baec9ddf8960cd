// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisProduct/model/LibraryRefreshFailure.h>

#include <qcorotask.h>

#include <exception>
#include <type_traits>
#include <utility>

// How a failed step of a hosted Library refresh reaches the session: as a LibraryRefreshFailure
// naming the step, the sort of failure and, for a request the service refused, its status and
// service code. A cancellation is never reported this way.

// The failure `error` (never null) amounts to in `stage`, by the error's type, the most specific
// first: a LibraryRefreshFailure as it is, its own stage kept; CloudHTTPFailure `http` with its
// status and the service code its code names exactly; HostedPageDecodeFailure and JsonError (a
// record of the wrong shape) `decode`; HttpTransferError of any case, a time-out included,
// `transport`; FileError and HostedPageParseError (a page that is not JSON) `localIO`; an error
// that nests its cause (std::throw_with_nested, such as a pending deletion's sentence) by that
// cause; anything else, ProductError included, `unknown`.
LibraryRefreshFailure refreshFailure(const std::exception_ptr &error, LibraryRefreshDiagnostic::Stage stage);

// Rethrows `error` unchanged when `refresh` was cancelled or it is a cancellation; otherwise throws
// refreshFailure(error, stage).
[[noreturn]] void throwStageFailure(const std::exception_ptr &error, LibraryRefreshDiagnostic::Stage stage,
                                    const CancellationToken &refresh);

// Awaits `operation`, one stage of the refresh that `refresh` cancels, and gives its result; its
// failure leaves as throwStageFailure says.
template<typename T>
QCoro::Task<T> refreshStage(LibraryRefreshDiagnostic::Stage stage, QCoro::Task<T> operation, CancellationToken refresh)
{
    std::exception_ptr failure;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(operation);
            co_return;
        } else {
            T result = co_await std::move(operation);
            co_return result;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    throwStageFailure(failure, stage, refresh);
}
