// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/UserFacingError.h>

#include <QJsonObject>
#include <QString>

// The error record of the control interface: a stable snake_case code and a sentence for people.
// It is also what the control server and router throw, and reaches the client unchanged.
class ControlFailure : public UserFacingError {
public:
    ControlFailure(const QString &code, const QString &message);

    QString message() const { return description(); }

    QJsonObject toJson() const;
    // Both keys are required; throws JsonError otherwise.
    static ControlFailure fromJson(const QJsonObject &object);

    bool operator==(const ControlFailure &other) const;
};

// Every code the control interface answers with.
namespace ControlCode {
inline const QString unsupportedVersion = QStringLiteral("unsupported_version");
inline const QString invalidRequest = QStringLiteral("invalid_request");
inline const QString requestTooLarge = QStringLiteral("request_too_large");
inline const QString responseTooLarge = QStringLiteral("response_too_large");
inline const QString unavailable = QStringLiteral("unavailable");
inline const QString unknownOperation = QStringLiteral("unknown_operation");
inline const QString invalidParameters = QStringLiteral("invalid_parameters");
inline const QString busy = QStringLiteral("busy");
inline const QString notSignedIn = QStringLiteral("not_signed_in");
inline const QString notRecording = QStringLiteral("not_recording");
inline const QString invalidState = QStringLiteral("invalid_state");
inline const QString notFound = QStringLiteral("not_found");
inline const QString staleOperation = QStringLiteral("stale_operation");
inline const QString notSigningIn = QStringLiteral("not_signing_in");
inline const QString completionRequired = QStringLiteral("completion_required");
inline const QString signOutUnavailable = QStringLiteral("sign_out_unavailable");
inline const QString localCredentialRemovalFailed = QStringLiteral("local_credential_removal_failed");
inline const QString remoteRevocationUnconfirmed = QStringLiteral("remote_revocation_unconfirmed");
inline const QString signOutCancelled = QStringLiteral("sign_out_cancelled");
inline const QString localModeSaveFailed = QStringLiteral("local_mode_save_failed");
inline const QString operationFailed = QStringLiteral("operation_failed");

// The server's refusals to start; never sent over the socket.
inline const QString previewDisabled = QStringLiteral("preview_disabled");
inline const QString unsafeDirectory = QStringLiteral("unsafe_directory");
inline const QString pathTooLong = QStringLiteral("path_too_long");
inline const QString socketFailed = QStringLiteral("socket_failed");
inline const QString unsafeSocket = QStringLiteral("unsafe_socket");
inline const QString socketChanged = QStringLiteral("socket_changed");
inline const QString alreadyRunning = QStringLiteral("already_running");
}
