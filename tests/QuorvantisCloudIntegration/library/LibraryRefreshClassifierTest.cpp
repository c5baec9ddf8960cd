// SPDX-License-Identifier: GPL-3.0-or-later
// What a failed step of a hosted refresh is reported as, and what passes through unreported.
#include "RefreshDiagnosticText.h"

#include <QuorvantisCloudIntegration/http/CloudHTTPFailure.h>
#include <QuorvantisCloudIntegration/library/HostedPageDecodeFailure.h>
#include <QuorvantisCloudIntegration/library/HostedPageParseError.h>
#include <QuorvantisCloudIntegration/library/LibraryRefreshClassifier.h>
#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisFoundation/Json.h>
#include <QuorvantisPlatform/network/HttpTransferError.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <tests/support/EventLoop.h>

#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>
#include <vector>

namespace library_refresh_classifier_test {

using Stage = LibraryRefreshDiagnostic::Stage;
using Kind = LibraryRefreshDiagnostic::Kind;

// The error is taken by value under its own type, so a later rethrow is caught by that type. The
// classifier's choice depends on this.
template<typename Error>
std::exception_ptr thrown(Error error)
{
    return std::make_exception_ptr(std::move(error));
}

// A ProductError whose cause is `error`, nested in it.
template<typename Error>
std::exception_ptr nested(Error error)
{
    try {
        try {
            throw std::move(error);
        } catch (...) {
            // `throw_with_nested` attaches the exception being handled at that moment, so it has
            // to be called inside the inner handler. The outer handler then captures the
            // ProductError together with its cause.
            std::throw_with_nested(ProductError(QStringLiteral("It failed.")));
        }
    } catch (...) {
        return std::current_exception();
    }
}

// The `co_return` is never reached, but it makes this function a coroutine. Without it the error
// would leave at the call itself, before `refreshStage` had a task to await.
QCoro::Task<int> failingWith(std::exception_ptr error)
{
    std::rethrow_exception(error);
    co_return 0;
}

// How a stage of `operation` ended in a refresh whose token is `refresh`.
QString stageEnding(QCoro::Task<int> operation, const CancellationToken &refresh = {})
{
    try {
        // The stage is fixed, so each reported failure starts with "recordings_fetch". A failure
        // passed through unreported reads as "cancelled" or starts with "error: ".
        waitForTask(refreshStage(Stage::recordingsFetch, std::move(operation), refresh));
    } catch (...) {
        return refreshEnding(std::current_exception());
    }
    return {};
}

// Calls `refreshFailure` directly, with no task around it, and compares the whole diagnostic line,
// so a status or code that is added or dropped shows up too.
TEST(LibraryRefreshClassifierTest, EachErrorIsReportedByItsTypeUnderTheStageGiven)
{
    const QJsonParseError notJson{.offset = 0, .error = QJsonParseError::IllegalValue};
    struct Case {
        const char *name;
        std::exception_ptr error;
        Stage stage;
        QString reported;
    };
    // Some neighbours differ on purpose. The code "invalid_token" is kept but "Invalid_Token" is
    // dropped, as case counts. Statuses 99 and 600 lose their number, yet 99 keeps its code. A
    // JsonError is "decode", while HostedPageParseError is "local_io". A bare ProductError is
    // "unknown", but one that nests a 429 is reported as that 429. A LibraryRefreshFailure keeps
    // its first stage: outbox_sync stays, although local_persistence is passed in.
    const std::vector<Case> cases{
        {"a refused request with a code of the service", thrown(CloudHTTPFailure(401, QStringLiteral("invalid_token"), false)),
         Stage::recordingsFetch, "recordings_fetch http 401 invalid_token"},
        {"a code that matches only when case is ignored", thrown(CloudHTTPFailure(401, QStringLiteral("Invalid_Token"), false)),
         Stage::recordingsFetch, "recordings_fetch http 401"},
        {"an upper-case code of the service", thrown(CloudHTTPFailure(429, QStringLiteral("RATE_LIMITED"), false)),
         Stage::outboxSync, "outbox_sync http 429 RATE_LIMITED"},
        {"a status below the range keeps its code", thrown(CloudHTTPFailure(99, QStringLiteral("TOKEN_EXPIRED"), false)),
         Stage::pasteHistoryFetch, "paste_history_fetch http TOKEN_EXPIRED"},
        {"a status above the range", thrown(CloudHTTPFailure(600, std::nullopt, false)), Stage::recordingsFetch,
         "recordings_fetch http"},
        {"a page that does not advance", thrown(HostedPageDecodeFailure()), Stage::pasteHistoryFetch,
         "paste_history_fetch decode"},
        {"a record of the wrong shape", thrown(JsonError(QStringLiteral("title is not a string"))), Stage::recordingsFetch,
         "recordings_fetch decode"},
        {"a time-out is a transport failure", thrown(HttpTransferError(HttpTransferError::Case::timedOut)),
         Stage::recordingsFetch, "recordings_fetch transport"},
        {"a lost connection",
         thrown(HttpTransferError(HttpTransferError::Case::network, HttpTransferError::Condition::connectionLost)),
         Stage::outboxSync, "outbox_sync transport"},
        {"a failed write", thrown(FileError::fromErrno(QStringLiteral("write"), QStringLiteral("/library.json"), EACCES)),
         Stage::localPersistence, "local_persistence local_io"},
        {"a page that is not JSON", thrown(HostedPageParseError(notJson)), Stage::recordingsFetch,
         "recordings_fetch local_io"},
        {"a product error", thrown(ProductError(QStringLiteral("Something failed."))), Stage::localRead,
         "local_read unknown"},
        {"any other error", thrown(std::runtime_error("odd")), Stage::deletionSync, "deletion_sync unknown"},
        {"a sentence that nests the refusal it tells of",
         nested(CloudHTTPFailure(429, QStringLiteral("RATE_LIMITED"), false)), Stage::deletionSync,
         "deletion_sync http 429 RATE_LIMITED"},
        {"a failure already reported keeps its own stage",
         thrown(LibraryRefreshFailure({Stage::outboxSync, Kind::http, 500})), Stage::localPersistence,
         "outbox_sync http 500"},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(diagnosticText(refreshFailure(test.error, test.stage).diagnostic()), test.reported);
    }
}

// `refreshStage` has three ways out: the value of its task, a failure classified under the stage,
// or the original error unchanged.
TEST(LibraryRefreshClassifierTest, AStageGivesItsValueAndPassesCancellationsThroughUnreported)
{
    // The lambda is called at once and captures nothing, so the coroutine does not depend on the
    // closure staying alive.
    EXPECT_EQ(waitForTask(refreshStage(Stage::localRead, []() -> QCoro::Task<int> { co_return 7; }(), {})), 7);

    // Cancelled before any stage runs, and its token goes to the last case alone. The others get a
    // default token.
    CancellationSource cancelled;
    cancelled.cancel();
    struct Case {
        const char *name;
        std::exception_ptr error;
        CancellationToken refresh;
        QString ending;
    };
    // The first and last cases throw the same 503. Only the refresh token differs, and it turns
    // the expected "recordings_fetch http 503" into the failure's own sentence, so the state of
    // the refresh decides as well as the type of the error.
    const std::vector<Case> cases{
        {"a failure is reported under the stage", thrown(CloudHTTPFailure(503, std::nullopt, false)), {},
         "recordings_fetch http 503"},
        {"a cancellation", thrown(CancellationError()), {}, "cancelled"},
        {"any failure once the refresh is cancelled", thrown(CloudHTTPFailure(503, std::nullopt, false)),
         cancelled.token(), "error: " + CloudHTTPFailure(503, std::nullopt, false).description()},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(stageEnding(failingWith(test.error), test.refresh), test.ending);
    }
}

} // namespace library_refresh_classifier_test
