// SPDX-License-Identifier: GPL-3.0-or-later
#include "OllamaCleanupError.h"

namespace {

using Case = OllamaCleanupError::Case;

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a case is added. The empty string below it is left for a value outside the enum.
QString describe(Case errorCase)
{
    switch (errorCase) {
    case Case::configuration:
        return QStringLiteral("Ollama cleanup needs a loopback address (localhost, 127.0.0.1 or ::1) "
                              "and a local model name. Check the Ollama settings.");
    case Case::remoteModel:
        return QStringLiteral("The Ollama model is not a local GGUF model.");
    case Case::response:
        return QStringLiteral("Ollama returned an unexpected reply.");
    case Case::oversized:
        return QStringLiteral("The transcript or Ollama's reply is too large for cleanup.");
    }
    return {};
}

// Depends on the case alone, like the sentence, so two errors that compare equal also carry the
// same code.
QString codeOf(Case errorCase)
{
    switch (errorCase) {
    case Case::configuration:
        return QStringLiteral("configuration");
    case Case::remoteModel:
        return QStringLiteral("remote_model");
    case Case::response:
        return QStringLiteral("response");
    case Case::oversized:
        return QStringLiteral("oversized");
    }
    return {};
}

} // namespace

// The base class gets both texts ready made; m_case is kept as well because comparison goes by it.
OllamaCleanupError::OllamaCleanupError(Case errorCase)
    : UserFacingError(describe(errorCase), codeOf(errorCase))
    , m_case(errorCase)
{
}
