// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisProduct/model/LibraryRefreshFailure.h>
#include <QuorvantisProduct/model/LibraryRefreshStatus.h>

#include <gtest/gtest.h>

namespace {

using RefreshStage = LibraryRefreshDiagnostic::Stage;
using DiagnosticKind = LibraryRefreshDiagnostic::Kind;
using ServiceCode = LibraryRefreshDiagnostic::ServiceCode;
using RefreshState = LibraryRefreshStatus::State;

// Checks what a refresh reports about itself: the diagnostic, the status that holds it and the
// exception that carries it. The diagnostic filters its own input, so a table pairs what the
// constructor is given with what the accessors must return. Further tables tie each listed
// enumerator to its raw text in both directions. The status derives its error code from its state,
// and the exception hands over the diagnostic without a sentence to show.
struct DiagnosticCase {
    DiagnosticKind kind;
    // The given pair goes into the constructor; the stored pair below is what httpStatus() and
    // serviceCode() must report afterwards.
    std::optional<int> givenStatus;
    std::optional<ServiceCode> givenCode;
    std::optional<int> storedStatus;
    std::optional<ServiceCode> storedCode;
};

// Status and service code are kept for the http kind alone, and there the status must lie from 100
// to 599.
TEST(LibraryRefreshDiagnostic, KeepsStatusAndServiceCodeOnlyWhereTheyMeanSomething)
{
    // The two values are filtered separately: http with 99 and tokenExpired loses the status but
    // keeps the code. A transport diagnostic given 503 and rateLimited loses both, although each
    // would be valid for http.
    const DiagnosticCase cases[] = {
        { DiagnosticKind::http, 100, ServiceCode::unauthorized, 100, ServiceCode::unauthorized },
        { DiagnosticKind::http, 599, std::nullopt, 599, std::nullopt },
        { DiagnosticKind::http, 99, ServiceCode::tokenExpired, std::nullopt, ServiceCode::tokenExpired },
        { DiagnosticKind::http, 600, std::nullopt, std::nullopt, std::nullopt },
        { DiagnosticKind::http, std::nullopt, ServiceCode::rateLimited, std::nullopt, ServiceCode::rateLimited },
        { DiagnosticKind::transport, 503, ServiceCode::rateLimited, std::nullopt, std::nullopt },
        { DiagnosticKind::decode, 200, ServiceCode::invalidGrant, std::nullopt, std::nullopt },
        { DiagnosticKind::timeout, 504, std::nullopt, std::nullopt, std::nullopt },
        { DiagnosticKind::unknown, std::nullopt, ServiceCode::sessionExpired, std::nullopt, std::nullopt },
    };
    for (const DiagnosticCase &c : cases) {
        const LibraryRefreshDiagnostic diagnostic(RefreshStage::recordingsFetch, c.kind, c.givenStatus, c.givenCode);
        // Names the case in any failure below, since all cases share the same lines; -1 stands for
        // a status that was not given.
        SCOPED_TRACE(toString(c.kind).toStdString() + " " + std::to_string(c.givenStatus.value_or(-1)));
        EXPECT_EQ(diagnostic.stage(), RefreshStage::recordingsFetch);
        EXPECT_EQ(diagnostic.kind(), c.kind);
        EXPECT_EQ(diagnostic.httpStatus(), c.storedStatus);
        EXPECT_EQ(diagnostic.serviceCode(), c.storedCode);
    }
}

TEST(LibraryRefreshDiagnostic, RawValuesAreExactAndCaseSensitive)
{
    const std::pair<RefreshStage, const char *> stages[] = {
        { RefreshStage::localRead, "local_read" },
        { RefreshStage::deletionSync, "deletion_sync" },
        { RefreshStage::outboxSync, "outbox_sync" },
        { RefreshStage::recordingsFetch, "recordings_fetch" },
        { RefreshStage::pasteHistoryFetch, "paste_history_fetch" },
        { RefreshStage::localPersistence, "local_persistence" },
        { RefreshStage::unknown, "unknown" },
    };
    for (const auto &[stage, raw] : stages) {
        EXPECT_EQ(toString(stage), QLatin1String(raw));
        // Reading the text back catches a value that was added to one direction of the conversion
        // and not to the other.
        EXPECT_EQ(libraryRefreshStageFromString(QLatin1String(raw)), stage);
    }
    const std::pair<DiagnosticKind, const char *> kinds[] = {
        { DiagnosticKind::http, "http" },
        { DiagnosticKind::transport, "transport" },
        { DiagnosticKind::decode, "decode" },
        { DiagnosticKind::localIO, "local_io" },
        { DiagnosticKind::timeout, "timeout" },
        { DiagnosticKind::unknown, "unknown" },
    };
    for (const auto &[kind, raw] : kinds) {
        EXPECT_EQ(toString(kind), QLatin1String(raw));
        EXPECT_EQ(libraryRefreshKindFromString(QLatin1String(raw)), kind);
    }
    // The raw texts mix two styles, three in lower case and four in upper case. Folding the case
    // on input would therefore accept text that the checks at the end refuse.
    const std::pair<ServiceCode, const char *> codes[] = {
        { ServiceCode::invalidGrant, "invalid_grant" },
        { ServiceCode::invalidToken, "invalid_token" },
        { ServiceCode::invalidClient, "invalid_client" },
        { ServiceCode::unauthorized, "UNAUTHORIZED" },
        { ServiceCode::tokenExpired, "TOKEN_EXPIRED" },
        { ServiceCode::sessionExpired, "SESSION_EXPIRED" },
        { ServiceCode::rateLimited, "RATE_LIMITED" },
    };
    for (const auto &[code, raw] : codes) {
        EXPECT_EQ(toString(code), QLatin1String(raw));
        EXPECT_EQ(libraryRefreshServiceCodeFromString(QLatin1String(raw)), code);
    }

    // No other text names a case, and nothing falls back to `unknown`.
    EXPECT_EQ(libraryRefreshStageFromString(QStringLiteral("Unknown")), std::nullopt);
    // A null string is refused like any other unlisted text.
    EXPECT_EQ(libraryRefreshStageFromString(QString()), std::nullopt);
    // The enumerator's name is not its raw text, so localRead is refused where local_read is
    // accepted.
    EXPECT_EQ(libraryRefreshStageFromString(QStringLiteral("localRead")), std::nullopt);
    EXPECT_EQ(libraryRefreshKindFromString(QStringLiteral("HTTP")), std::nullopt);
    EXPECT_EQ(libraryRefreshKindFromString(QStringLiteral("localIO")), std::nullopt);
    // These two differ from accepted texts in case alone: UNAUTHORIZED and invalid_grant are the
    // valid forms.
    EXPECT_EQ(libraryRefreshServiceCodeFromString(QStringLiteral("unauthorized")), std::nullopt);
    EXPECT_EQ(libraryRefreshServiceCodeFromString(QStringLiteral("INVALID_GRANT")), std::nullopt);
}

// The status is given a state and nothing else, so the code must come from the state: failed and
// cancelled have one, the other three have none.
TEST(LibraryRefreshStatus, ErrorCodeFollowsTheState)
{
    const std::pair<RefreshState, std::optional<QString>> cases[] = {
        { RefreshState::idle, std::nullopt },
        { RefreshState::running, std::nullopt },
        { RefreshState::completed, std::nullopt },
        { RefreshState::failed, QStringLiteral("refresh_failed") },
        { RefreshState::cancelled, QStringLiteral("refresh_cancelled") },
    };
    for (const auto &[state, code] : cases) {
        EXPECT_EQ(LibraryRefreshStatus { .state = state }.errorCode(), code) << toString(state).toStdString();
        EXPECT_EQ(libraryRefreshStateFromString(toString(state)), state);
    }
    EXPECT_EQ(libraryRefreshStateFromString(QStringLiteral("Failed")), std::nullopt);
}

// Changes one field at a time, so each inequality points to the field that the comparison must
// include.
TEST(LibraryRefreshStatus, EqualOnlyWhenEveryFieldIs)
{
    const LibraryRefreshDiagnostic timedOut(RefreshStage::unknown, DiagnosticKind::timeout);
    const LibraryRefreshStatus status { .operationId = QUuid::createUuid(), .state = RefreshState::failed,
        .diagnostic = timedOut };
    EXPECT_EQ(status, status);
    // The same state and diagnostic under a fresh id. The extra parentheses keep the macro from
    // splitting its arguments at the commas inside the braces.
    EXPECT_NE(status, (LibraryRefreshStatus { .operationId = QUuid::createUuid(), .state = RefreshState::failed,
                          .diagnostic = timedOut }));
    // The same id and state, with a diagnostic that differs in its kind alone.
    EXPECT_NE(status, (LibraryRefreshStatus { .operationId = status.operationId, .state = RefreshState::failed,
                          .diagnostic = LibraryRefreshDiagnostic(RefreshStage::unknown, DiagnosticKind::unknown) }));
    // An id by itself is enough to tell a status from the default one.
    EXPECT_NE(LibraryRefreshStatus {}, (LibraryRefreshStatus { .operationId = QUuid::createUuid() }));
}

TEST(LibraryRefreshFailure, CarriesItsDiagnosticAndNoSentence)
{
    // 401 lies within the accepted range and the kind is http, so both the status and the service
    // code are kept and take part in the comparison below.
    const LibraryRefreshDiagnostic diagnostic(RefreshStage::deletionSync, DiagnosticKind::http, 401, ServiceCode::invalidToken);
    try {
        throw LibraryRefreshFailure(diagnostic);
    } catch (const UserFacingError &error) {
        // The error is caught by reference to its base, which keeps the thrown type intact;
        // catching by value would slice the diagnostic off and this cast would give null.
        const auto *failure = dynamic_cast<const LibraryRefreshFailure *>(&error);
        // Ends the test here on a null pointer, before the next line would dereference it.
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(failure->diagnostic(), diagnostic);
        // Code that shows description() to the user gets an empty text for this error and has to
        // build its message from the diagnostic.
        EXPECT_TRUE(error.description().isEmpty());
    }
}

}
