// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibraryRefreshDiagnostic.h"

#include <QuorvantisFoundation/RawValues.h>

namespace {
using LibraryRefreshDiagnosticStage = LibraryRefreshDiagnostic::Stage;
using LibraryRefreshDiagnosticKind = LibraryRefreshDiagnostic::Kind;
using ServiceCode = LibraryRefreshDiagnostic::ServiceCode;

// Holds the rule for which details a refresh diagnostic may carry, and converts its stages, kinds
// and service codes to and from raw strings. The constructor filters its arguments once and
// nothing here changes the members afterwards, so readers need not check the combination again.
// Each table is used in both directions, so a new enumerator needs a row and a higher count in the
// table's type.
constexpr RawValueTable<LibraryRefreshDiagnosticStage, 7> kStages { {
    { LibraryRefreshDiagnosticStage::localRead, "local_read" },
    { LibraryRefreshDiagnosticStage::deletionSync, "deletion_sync" },
    { LibraryRefreshDiagnosticStage::outboxSync, "outbox_sync" },
    { LibraryRefreshDiagnosticStage::recordingsFetch, "recordings_fetch" },
    { LibraryRefreshDiagnosticStage::pasteHistoryFetch, "paste_history_fetch" },
    { LibraryRefreshDiagnosticStage::localPersistence, "local_persistence" },
    { LibraryRefreshDiagnosticStage::unknown, "unknown" },
} };

constexpr RawValueTable<LibraryRefreshDiagnosticKind, 6> kLibraryRefreshDiagnosticKinds { {
    { LibraryRefreshDiagnosticKind::http, "http" },
    { LibraryRefreshDiagnosticKind::transport, "transport" },
    { LibraryRefreshDiagnosticKind::decode, "decode" },
    { LibraryRefreshDiagnosticKind::localIO, "local_io" },
    { LibraryRefreshDiagnosticKind::timeout, "timeout" },
    { LibraryRefreshDiagnosticKind::unknown, "unknown" },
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

// Both bounds are inclusive: 100 and 599 are kept, 99 and 600 are not.
constexpr int kLowestHttpStatus = 100;
constexpr int kHighestHttpStatus = 599;
}

LibraryRefreshDiagnostic::LibraryRefreshDiagnostic(LibraryRefreshDiagnosticStage stage, LibraryRefreshDiagnosticKind kind, std::optional<int> httpStatus,
    std::optional<ServiceCode> serviceCode)
    : m_stage(stage)
    , m_kind(kind)
{
    // Returning here leaves both optional members absent, so a timeout built with status 504
    // compares equal to one built without a status.
    if (kind != LibraryRefreshDiagnosticKind::http)
        return;
    // An out-of-range status is dropped without an error. With kind http, status 700 and
    // rateLimited, the diagnostic ends up with no status but still has its service code.
    if (httpStatus && *httpStatus >= kLowestHttpStatus && *httpStatus <= kHighestHttpStatus)
        m_httpStatus = httpStatus;
    m_serviceCode = serviceCode;
}

QString toString(LibraryRefreshDiagnosticStage stage)
{
    return rawValueOf(kStages, stage);
}

QString toString(LibraryRefreshDiagnosticKind kind)
{
    return rawValueOf(kLibraryRefreshDiagnosticKinds, kind);
}

QString toString(ServiceCode code)
{
    return rawValueOf(kServiceCodes, code);
}

std::optional<LibraryRefreshDiagnosticStage> libraryRefreshStageFromString(const QString &rawValue)
{
    return valueOfRaw(kStages, rawValue);
}

std::optional<LibraryRefreshDiagnosticKind> libraryRefreshKindFromString(const QString &rawValue)
{
    return valueOfRaw(kLibraryRefreshDiagnosticKinds, rawValue);
}

std::optional<ServiceCode> libraryRefreshServiceCodeFromString(const QString &rawValue)
{
    return valueOfRaw(kServiceCodes, rawValue);
}
