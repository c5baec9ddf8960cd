// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/UserFacingError.h>

// Why the product session refused to start a Library refresh; the published status is left as it
// was. It carries no sentence: whoever shows the refusal chooses the words for its kind.
class LibraryRefreshRequestError : public UserFacingError {
public:
    enum class Kind {
        busy, // quitting, a recording open, a retry running, or account work in progress
        notSignedIn, // hosted mode with no hosted account signed in, or with its sign-in lost
        unavailable, // the placeholder driver, which offers nothing
    };

    explicit LibraryRefreshRequestError(Kind kind);

    Kind kind() const { return m_kind; }
    bool operator==(const LibraryRefreshRequestError &other) const { return m_kind == other.m_kind; }

private:
    Kind m_kind;
};
