// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/RawValues.h>
#include <QuorvantisFoundation/ReferenceDate.h>

#include <QJsonObject>

#include <optional>

// How the latest browser sign-in went: its phase, when it passed each step, the state of the
// application and of the window the sign-in was presented over, who cancelled it and the last
// browser callback. A diagnostic record written only by the sign-in flow; everyone else gets a copy.
// Signing in through the default browser leaves the presentation fields (the window chosen, and
// when) absent.
struct AuthenticationHandoffStatus {
    enum class Phase {
        idle,
        discovery,             // fetching the sign-in configuration
        preparingPresentation, // choosing the window and building the in-app session
        startAccepted,         // the browser accepted the start; waiting for its callback
        callbackReceived,      // the code is being exchanged
        completed,
        failed,
        cancelled,             // `cancellationOrigin` says by whom
        timedOut,              // no callback before the browser deadline
    };

    enum class BrowserError { cancelledLogin, contextMissing, contextInvalid, other };

    enum class CancellationOrigin { browser, app, task, context, deadline };

    // The dates of a record in JSON: the stored documents' seconds since 2001, or internet
    // date-time in UTC without fractional seconds (the control interface's form).
    enum class DateForm { referenceDate, iso8601 };

    struct Callback {
        quint64 operation = 0;     // the attempt it belongs to
        ReferenceDate receivedAt;
        bool ignored = false;      // it did not belong to a waiting attempt
        std::optional<BrowserError> error {}; // none for a callback that carried a result

        bool operator==(const Callback &) const = default;
    };

    std::optional<quint64> operation {}; // the attempt number
    Phase phase = Phase::idle;
    std::optional<ReferenceDate> startedAt {};
    std::optional<ReferenceDate> updatedAt {}; // when the phase last changed
    std::optional<ReferenceDate> presentationPreparedAt {};
    std::optional<ReferenceDate> anchorRequestedAt {};
    std::optional<ReferenceDate> startReturnedAt {}; // when the call starting the browser returned
    std::optional<bool> startAccepted {};            // what that call returned
    std::optional<bool> appActive {};
    std::optional<bool> windowVisible {};
    std::optional<bool> windowMiniaturized {};
    std::optional<bool> windowKey {};
    std::optional<bool> windowMain {};
    std::optional<bool> windowOccluded {};
    std::optional<CancellationOrigin> cancellationOrigin {};
    std::optional<Callback> lastCallback {};

    // "phase" always, every other member only when present.
    QJsonObject toJson(DateForm dates = DateForm::referenceDate) const;
    // Requires "phase"; any other member may be missing or null. Throws JsonError for a raw value
    // that names no case, a member of the wrong type or a callback without its three required members.
    static AuthenticationHandoffStatus fromJson(const QJsonObject &object, DateForm dates = DateForm::referenceDate);

    bool operator==(const AuthenticationHandoffStatus &) const = default;
};

inline constexpr RawValueTable<AuthenticationHandoffStatus::Phase, 9> kAuthenticationHandoffPhaseRawValues { {
    { AuthenticationHandoffStatus::Phase::idle, "idle" },
    { AuthenticationHandoffStatus::Phase::discovery, "discovery" },
    { AuthenticationHandoffStatus::Phase::preparingPresentation, "preparing_presentation" },
    { AuthenticationHandoffStatus::Phase::startAccepted, "start_accepted" },
    { AuthenticationHandoffStatus::Phase::callbackReceived, "callback_received" },
    { AuthenticationHandoffStatus::Phase::completed, "completed" },
    { AuthenticationHandoffStatus::Phase::failed, "failed" },
    { AuthenticationHandoffStatus::Phase::cancelled, "cancelled" },
    { AuthenticationHandoffStatus::Phase::timedOut, "timed_out" },
} };

inline constexpr RawValueTable<AuthenticationHandoffStatus::BrowserError, 4> kBrowserErrorRawValues { {
    { AuthenticationHandoffStatus::BrowserError::cancelledLogin, "cancelled_login" },
    { AuthenticationHandoffStatus::BrowserError::contextMissing, "context_missing" },
    { AuthenticationHandoffStatus::BrowserError::contextInvalid, "context_invalid" },
    { AuthenticationHandoffStatus::BrowserError::other, "other" },
} };

inline constexpr RawValueTable<AuthenticationHandoffStatus::CancellationOrigin, 5> kCancellationOriginRawValues { {
    { AuthenticationHandoffStatus::CancellationOrigin::browser, "browser" },
    { AuthenticationHandoffStatus::CancellationOrigin::app, "app" },
    { AuthenticationHandoffStatus::CancellationOrigin::task, "task" },
    { AuthenticationHandoffStatus::CancellationOrigin::context, "context" },
    { AuthenticationHandoffStatus::CancellationOrigin::deadline, "deadline" },
} };
