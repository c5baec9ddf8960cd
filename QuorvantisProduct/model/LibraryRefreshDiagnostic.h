// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

// Why a Library refresh failed: the step that failed and the sort of failure, with the HTTP status
// and the hosted service's error code of a failed request. Made only through its constructor, which
// keeps a status or a service code only where it can mean something.
class LibraryRefreshDiagnostic {
public:
    // The steps of a refresh.
    enum class Stage {
        localRead, // reading the local Library
        deletionSync, // sending pending hosted deletions
        outboxSync, // sending queued uploads
        recordingsFetch, // fetching the account's recordings
        pasteHistoryFetch, // fetching the account's paste history
        localPersistence, // saving the fetched Library locally
        unknown, // not attributable to a step
    };
    enum class Kind { http, transport, decode, localIO, timeout, unknown };
    // The hosted service's own error codes.
    enum class ServiceCode {
        invalidGrant,
        invalidToken,
        invalidClient,
        unauthorized,
        tokenExpired,
        sessionExpired,
        rateLimited,
    };

    // `httpStatus` is kept only for kind `http` and a status from 100 to 599; `serviceCode` only for
    // kind `http`, whatever the status. Anything else is stored absent.
    LibraryRefreshDiagnostic(Stage stage, Kind kind, std::optional<int> httpStatus = std::nullopt,
        std::optional<ServiceCode> serviceCode = std::nullopt);

    Stage stage() const { return m_stage; }
    Kind kind() const { return m_kind; }
    std::optional<int> httpStatus() const { return m_httpStatus; }
    std::optional<ServiceCode> serviceCode() const { return m_serviceCode; }

    bool operator==(const LibraryRefreshDiagnostic &) const = default;

private:
    Stage m_stage;
    Kind m_kind;
    std::optional<int> m_httpStatus;
    std::optional<ServiceCode> m_serviceCode;
};

// The raw values are the stored snake_case words ("local_read", "local_io") and, for the service
// codes, the service's own ("invalid_grant", "UNAUTHORIZED"). Only an exact raw value names a case:
// there is no fallback to `unknown`.
QString toString(LibraryRefreshDiagnostic::Stage stage);
QString toString(LibraryRefreshDiagnostic::Kind kind);
QString toString(LibraryRefreshDiagnostic::ServiceCode code);
std::optional<LibraryRefreshDiagnostic::Stage> libraryRefreshStageFromString(const QString &rawValue);
std::optional<LibraryRefreshDiagnostic::Kind> libraryRefreshKindFromString(const QString &rawValue);
std::optional<LibraryRefreshDiagnostic::ServiceCode> libraryRefreshServiceCodeFromString(const QString &rawValue);
