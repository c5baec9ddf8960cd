// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/UserFacingError.h>

// Why a model install failed, each with the sentence the install shows; compared by case.
class ModelInstallError : public UserFacingError {
public:
    enum class Case {
        invalidResponse,   // no usable answer from the download host, or a file that cannot be opened
        tooLarge,          // a size other than the catalog's
        checksum,          // a digest other than the catalog's, or a file changed while it was read
        network,           // the connection failed
        inUse,             // the installed file may not be replaced now
    };

    explicit ModelInstallError(Case errorCase);

    Case errorCase() const { return m_case; }

    // Shown when an install ends in any error that is not one of these.
    static QString generalFailureSentence();

private:
    Case m_case;
};
