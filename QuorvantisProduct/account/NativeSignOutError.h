// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/UserFacingError.h>

// Why a sign-out failed or could not be confirmed, with a stable code for programmatic callers.
// `remoteRevocationUnconfirmed` and `localModeSaveFailed` still mean this computer is signed out;
// `localRemovalFailed` means nothing was revoked anywhere, since the service is asked to revoke
// the session only once the saved credential is gone.
class NativeSignOutError : public UserFacingError {
public:
    enum class Kind { unavailable, localRemovalFailed, remoteRevocationUnconfirmed, cancelled, localModeSaveFailed };

    explicit NativeSignOutError(Kind kind);

    Kind kind() const { return m_kind; }

    bool operator==(const NativeSignOutError &other) const { return m_kind == other.m_kind; }

private:
    Kind m_kind;
};

inline size_t qHash(const NativeSignOutError &error, size_t seed = 0)
{
    return qHash(int(error.kind()), seed);
}
