// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/UserFacingError.h>

// Why the product session refused to start a rename or a delete; the published status is left as
// it was. It carries no sentence: whoever shows the refusal chooses the words for its kind.
class LibraryMutationRequestError : public UserFacingError {
public:
    enum class Kind {
        busy, // quitting, a recording open, account work, or another mutation, a retry or a refresh running
        notSignedIn, // hosted mode with no hosted account signed in
        unavailable, // the placeholder driver, which offers nothing
        notFound, // no recording with that id in the published Library
        invalidTitle, // a rename without a title, or with one LibraryMutationTitle::validated refuses
    };

    explicit LibraryMutationRequestError(Kind kind);

    Kind kind() const { return m_kind; }
    bool operator==(const LibraryMutationRequestError &other) const { return m_kind == other.m_kind; }

private:
    Kind m_kind;
};
