// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibraryRefreshClassifier.h"

#include "HostedPageDecodeFailure.h"
#include "HostedPageParseError.h"

#include <QuorvantisCloudIntegration/http/CloudHTTPFailure.h>
#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisFoundation/IsCancellation.h>
#include <QuorvantisFoundation/Json.h>
#include <QuorvantisPlatform/network/HttpTransferError.h>

#include <exception>
#include <optional>

// Sorts whatever a refresh step threw by rethrowing it and letting the catch clauses match its
// type. throwStageFailure stands in front: it passes cancellations on untouched and hands the rest
// to refreshFailure, which calls itself on the cause of an error that only wraps another.
LibraryRefreshFailure refreshFailure(const std::exception_ptr &error, LibraryRefreshDiagnostic::Stage stage)
{
    using Kind = LibraryRefreshDiagnostic::Kind;
    Q_ASSERT(error);
    try {
        std::rethrow_exception(error);
    } catch (const LibraryRefreshFailure &failure) {
        return failure;
    } catch (const CloudHTTPFailure &failure) {
        // The code stays empty when the service sent none; the status is reported either way.
        const std::optional<LibraryRefreshDiagnostic::ServiceCode> code =
            failure.serviceCode() ? libraryRefreshServiceCodeFromString(*failure.serviceCode()) : std::nullopt;
        return LibraryRefreshFailure({stage, Kind::http, failure.status(), code});
    } catch (const HostedPageDecodeFailure &) {
        return LibraryRefreshFailure({stage, Kind::decode});
    } catch (const JsonError &) {
        return LibraryRefreshFailure({stage, Kind::decode});
    } catch (const HttpTransferError &) {
        return LibraryRefreshFailure({stage, Kind::transport});
    } catch (const FileError &) {
        return LibraryRefreshFailure({stage, Kind::localIO});
    } catch (const HostedPageParseError &) {
        return LibraryRefreshFailure({stage, Kind::localIO});
    } catch (const std::nested_exception &wrapper) {
        // A wrapper that is also one of the types above was already caught there. nested_ptr() is
        // null when the wrapper was built outside a catch block, and recursing then would break
        // the assertion at the top.
        if (wrapper.nested_ptr())
            return refreshFailure(wrapper.nested_ptr(), stage);
        return LibraryRefreshFailure({stage, Kind::unknown});
    } catch (...) {
        return LibraryRefreshFailure({stage, Kind::unknown});
    }
}

void throwStageFailure(const std::exception_ptr &error, LibraryRefreshDiagnostic::Stage stage, const CancellationToken &refresh)
{
    // Tested before sorting, since refreshFailure has no clause for a cancellation and would
    // report it as a failure of the stage.
    if (refresh.isCancelled() || isCancellation(error))
        std::rethrow_exception(error);
    throw refreshFailure(error, stage);
}
