// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/UserFacingError.h>

// Why an Ollama clean-up was refused or failed; compared by case.
class OllamaCleanupError : public UserFacingError {
public:
    enum class Case {
        configuration,   // the address, model name or time-out is not acceptable
        remoteModel,     // the server does not prove a local GGUF model
        response,        // a reply without status 200, not a JSON object, or without its fields
        oversized,       // the transcript or a reply passed its limit
    };

    explicit OllamaCleanupError(Case errorCase);

    Case errorCase() const { return m_case; }

    friend bool operator==(const OllamaCleanupError &a, const OllamaCleanupError &b)
    {
        return a.m_case == b.m_case;
    }

private:
    Case m_case;
};
