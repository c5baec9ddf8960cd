// SPDX-License-Identifier: GPL-3.0-or-later
#include "NativeSignOutError.h"

namespace {

using Kind = NativeSignOutError::Kind;

// Turns a sign-out failure kind into a stable code for programs and a sentence for the user, both
// handed to the base class when the error is constructed.
QString codeOf(Kind kind)
{
    switch (kind) {
    case Kind::unavailable:
        return QStringLiteral("sign_out_unavailable");
    case Kind::localRemovalFailed:
        return QStringLiteral("local_credential_removal_failed");
    case Kind::remoteRevocationUnconfirmed:
        return QStringLiteral("remote_revocation_unconfirmed");
    case Kind::cancelled:
        return QStringLiteral("sign_out_cancelled");
    case Kind::localModeSaveFailed:
        return QStringLiteral("local_mode_save_failed");
    }
    // Neither switch has a default, so the compiler can warn when a new kind lacks its text.
    // Reaching this point is undefined behaviour, so a kind must not be cast from an unchecked
    // integer.
    Q_UNREACHABLE();
}

QString descriptionOf(Kind kind)
{
    switch (kind) {
    case Kind::unavailable:
        return QStringLiteral("Native sign-out is not configured for this API connection.");
    case Kind::localRemovalFailed:
        return QStringLiteral(
            "The saved credential could not be removed on this computer. Remote revocation was not attempted.");
    case Kind::remoteRevocationUnconfirmed:
        return QStringLiteral("Signed out on this computer. Remote session revocation could not be confirmed.");
    case Kind::cancelled:
        return QStringLiteral("The account context changed before sign-out completion could be confirmed.");
    case Kind::localModeSaveFailed:
        return QStringLiteral("Signed out on this computer, but the local-mode setting could not be saved.");
    }
    Q_UNREACHABLE();
}

}

// The base class is initialised before `m_kind`, so both helpers work from the parameter and not
// from the member.
NativeSignOutError::NativeSignOutError(Kind kind)
    : UserFacingError(descriptionOf(kind), codeOf(kind))
    , m_kind(kind)
{
}
