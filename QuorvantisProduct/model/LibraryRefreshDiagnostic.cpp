// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibraryRefreshDiagnostic.h"

#include <QuorvantisFoundation/RawValues.h>

namespace {
using Stage = LibraryRefreshDiagnostic::Stage;
using Kind = LibraryRefreshDiagnostic::Kind;
using ServiceCode = LibraryRefreshDiagnostic::ServiceCode;

constexpr RawValueTable<Stage, 7> kStages { {
    { Stage::localRead, "local_read" },
    { Stage::deletionSync, "deletion_sync" },
    { Stage::outboxSync, "outbox_sync" },
    { Stage::recordingsFetch, "recordings_fetch" },
    { Stage::pasteHistoryFetch, "paste_history_fetch" },
    { Stage::localPersistence, "local_persistence" },
    { Stage::unknown, "unknown" },
} };

constexpr RawValueTable<Kind, 6> kKinds { {
    { Kind::http, "http" },
    { Kind::transport, "transport" },
    { Kind::decode, "decode" },
    { Kind::localIO, "local_io" },
    { Kind::timeout, "timeout" },
    { Kind::unknown, "unknown" },
} };

constexpr RawValueTable<ServiceCode, 7> kServiceCodes { {
    { ServiceCode::invalidGrant, "invalid_grant" },
    { ServiceCode::invalidToken, "invalid_token" },
    { ServiceCode::invalidClient, "invalid_client" },
    { ServiceCode::unauthorized, "UNAUTHORIZED" },
    { ServiceCode::tokenExpired, "TOKEN_EXPIRED" },
    { ServiceCode::sessionExpired, "SESSION_EXPIRED" },
    { ServiceCode::rateLimited, "RATE_LIMITED" },
} };

constexpr int kLowestHttpStatus = 100;
constexpr int kHighestHttpStatus = 599;
}

LibraryRefreshDiagnostic::LibraryRefreshDiagnostic(Stage stage, Kind kind, std::optional<int> httpStatus,
    std::optional<ServiceCode> serviceCode)
    : m_stage(stage)
    , m_kind(kind)
{
    if (kind != Kind::http)
        return;
    if (httpStatus && *httpStatus >= kLowestHttpStatus && *httpStatus <= kHighestHttpStatus)
        m_httpStatus = httpStatus;
    m_serviceCode = serviceCode;
}

QString toString(Stage stage)
{
    return rawValueOf(kStages, stage);
}

QString toString(Kind kind)
{
    return rawValueOf(kKinds, kind);
}

QString toString(ServiceCode code)
{
    return rawValueOf(kServiceCodes, code);
}

std::optional<Stage> libraryRefreshStageFromString(const QString &rawValue)
{
    return valueOfRaw(kStages, rawValue);
}

std::optional<Kind> libraryRefreshKindFromString(const QString &rawValue)
{
    return valueOfRaw(kKinds, rawValue);
}

std::optional<ServiceCode> libraryRefreshServiceCodeFromString(const QString &rawValue)
{
    return valueOfRaw(kServiceCodes, rawValue);
}
