// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisProduct/model/LibraryRefreshFailure.h>
#include <QuorvantisProduct/model/LibraryRefreshStatus.h>

#include <gtest/gtest.h>

namespace {

using Stage = LibraryRefreshDiagnostic::Stage;
using Kind = LibraryRefreshDiagnostic::Kind;
using ServiceCode = LibraryRefreshDiagnostic::ServiceCode;
using State = LibraryRefreshStatus::State;

struct DiagnosticCase {
    Kind kind;
    std::optional<int> givenStatus;
    std::optional<ServiceCode> givenCode;
    std::optional<int> storedStatus;
    std::optional<ServiceCode> storedCode;
};

TEST(LibraryRefreshDiagnostic, KeepsStatusAndServiceCodeOnlyWhereTheyMeanSomething)
{
    const DiagnosticCase cases[] = {
        { Kind::http, 100, ServiceCode::unauthorized, 100, ServiceCode::unauthorized },
        { Kind::http, 599, std::nullopt, 599, std::nullopt },
        { Kind::http, 99, ServiceCode::tokenExpired, std::nullopt, ServiceCode::tokenExpired },
        { Kind::http, 600, std::nullopt, std::nullopt, std::nullopt },
        { Kind::http, std::nullopt, ServiceCode::rateLimited, std::nullopt, ServiceCode::rateLimited },
        { Kind::transport, 503, ServiceCode::rateLimited, std::nullopt, std::nullopt },
        { Kind::decode, 200, ServiceCode::invalidGrant, std::nullopt, std::nullopt },
        { Kind::timeout, 504, std::nullopt, std::nullopt, std::nullopt },
        { Kind::unknown, std::nullopt, ServiceCode::sessionExpired, std::nullopt, std::nullopt },
    };
    for (const DiagnosticCase &c : cases) {
        const LibraryRefreshDiagnostic diagnostic(Stage::recordingsFetch, c.kind, c.givenStatus, c.givenCode);
        SCOPED_TRACE(toString(c.kind).toStdString() + " " + std::to_string(c.givenStatus.value_or(-1)));
        EXPECT_EQ(diagnostic.stage(), Stage::recordingsFetch);
        EXPECT_EQ(diagnostic.kind(), c.kind);
        EXPECT_EQ(diagnostic.httpStatus(), c.storedStatus);
        EXPECT_EQ(diagnostic.serviceCode(), c.storedCode);
    }
}

TEST(LibraryRefreshDiagnostic, RawValuesAreExactAndCaseSensitive)
{
    const std::pair<Stage, const char *> stages[] = {
        { Stage::localRead, "local_read" },
        { Stage::deletionSync, "deletion_sync" },
        { Stage::outboxSync, "outbox_sync" },
        { Stage::recordingsFetch, "recordings_fetch" },
        { Stage::pasteHistoryFetch, "paste_history_fetch" },
        { Stage::localPersistence, "local_persistence" },
        { Stage::unknown, "unknown" },
    };
    for (const auto &[stage, raw] : stages) {
        EXPECT_EQ(toString(stage), QLatin1String(raw));
        EXPECT_EQ(libraryRefreshStageFromString(QLatin1String(raw)), stage);
    }
    const std::pair<Kind, const char *> kinds[] = {
        { Kind::http, "http" },
        { Kind::transport, "transport" },
        { Kind::decode, "decode" },
        { Kind::localIO, "local_io" },
        { Kind::timeout, "timeout" },
        { Kind::unknown, "unknown" },
    };
    for (const auto &[kind, raw] : kinds) {
        EXPECT_EQ(toString(kind), QLatin1String(raw));
        EXPECT_EQ(libraryRefreshKindFromString(QLatin1String(raw)), kind);
    }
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
    EXPECT_EQ(libraryRefreshStageFromString(QString()), std::nullopt);
    EXPECT_EQ(libraryRefreshStageFromString(QStringLiteral("localRead")), std::nullopt);
    EXPECT_EQ(libraryRefreshKindFromString(QStringLiteral("HTTP")), std::nullopt);
    EXPECT_EQ(libraryRefreshKindFromString(QStringLiteral("localIO")), std::nullopt);
    EXPECT_EQ(libraryRefreshServiceCodeFromString(QStringLiteral("unauthorized")), std::nullopt);
    EXPECT_EQ(libraryRefreshServiceCodeFromString(QStringLiteral("INVALID_GRANT")), std::nullopt);
}

TEST(LibraryRefreshStatus, ErrorCodeFollowsTheState)
{
    const std::pair<State, std::optional<QString>> cases[] = {
        { State::idle, std::nullopt },
        { State::running, std::nullopt },
        { State::completed, std::nullopt },
        { State::failed, QStringLiteral("refresh_failed") },
        { State::cancelled, QStringLiteral("refresh_cancelled") },
    };
    for (const auto &[state, code] : cases) {
        EXPECT_EQ(LibraryRefreshStatus { .state = state }.errorCode(), code) << toString(state).toStdString();
        EXPECT_EQ(libraryRefreshStateFromString(toString(state)), state);
    }
    EXPECT_EQ(libraryRefreshStateFromString(QStringLiteral("Failed")), std::nullopt);
}

TEST(LibraryRefreshStatus, EqualOnlyWhenEveryFieldIs)
{
    const LibraryRefreshDiagnostic timedOut(Stage::unknown, Kind::timeout);
    const LibraryRefreshStatus status { .operationId = QUuid::createUuid(), .state = State::failed,
        .diagnostic = timedOut };
    EXPECT_EQ(status, status);
    EXPECT_NE(status, (LibraryRefreshStatus { .operationId = QUuid::createUuid(), .state = State::failed,
                          .diagnostic = timedOut }));
    EXPECT_NE(status, (LibraryRefreshStatus { .operationId = status.operationId, .state = State::failed,
                          .diagnostic = LibraryRefreshDiagnostic(Stage::unknown, Kind::unknown) }));
    EXPECT_NE(LibraryRefreshStatus {}, (LibraryRefreshStatus { .operationId = QUuid::createUuid() }));
}

TEST(LibraryRefreshFailure, CarriesItsDiagnosticAndNoSentence)
{
    const LibraryRefreshDiagnostic diagnostic(Stage::deletionSync, Kind::http, 401, ServiceCode::invalidToken);
    try {
        throw LibraryRefreshFailure(diagnostic);
    } catch (const UserFacingError &error) {
        const auto *failure = dynamic_cast<const LibraryRefreshFailure *>(&error);
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(failure->diagnostic(), diagnostic);
        EXPECT_TRUE(error.description().isEmpty());
    }
}

}
