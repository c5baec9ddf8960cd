// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocalTranscriptionError.h"

namespace {

using Case = LocalTranscriptionError::Case;

QString describe(Case errorCase, std::int32_t exitCode)
{
    switch (errorCase) {
    case Case::failed:
        return QStringLiteral("whisper-cli failed (exit ") + QString::number(exitCode)
            + QStringLiteral("). Check that the executable supports this GGML model, then try again.");
    case Case::executable:
        return QStringLiteral("Choose an installed whisper.cpp whisper-cli executable in Settings.");
    case Case::model:
        return QStringLiteral("Choose a complete whisper.cpp GGML model (.bin) in Settings. GGUF and "
                              "PyTorch models are not supported.");
    case Case::englishOnlyModel:
        return QStringLiteral("This local model supports English only. Choose English or Auto, or "
                              "select a multilingual whisper.cpp model.");
    case Case::speechDetection:
        return QStringLiteral("The included speech detector is missing or damaged. Reinstall "
                              "Quorvantis to restore it.");
    case Case::noSpeech:
        return QStringLiteral("No speech was detected. Try speaking closer to the microphone.");
    case Case::audio:
        return QStringLiteral("The captured audio could not be converted to a 16 kHz mono WAV.");
    case Case::output:
        return QStringLiteral("Local recognition returned no usable transcript, or exceeded its "
                              "output limit. Try a clearer or shorter recording.");
    case Case::timeout:
        return QStringLiteral("Local recognition timed out. Try a smaller model or a shorter "
                              "recording.");
    case Case::alreadyFinished:
        return QStringLiteral("This local recognition session has already finished.");
    case Case::sandbox:
        return QStringLiteral("The local recognition sandbox is unavailable. Local recognition "
                              "cannot start without network isolation.");
    }
    return {};
}

QString codeOf(Case errorCase)
{
    switch (errorCase) {
    case Case::failed:
        return QStringLiteral("failed");
    case Case::executable:
        return QStringLiteral("executable");
    case Case::model:
        return QStringLiteral("model");
    case Case::englishOnlyModel:
        return QStringLiteral("english_only_model");
    case Case::speechDetection:
        return QStringLiteral("speech_detection");
    case Case::noSpeech:
        return QStringLiteral("no_speech");
    case Case::audio:
        return QStringLiteral("audio");
    case Case::output:
        return QStringLiteral("output");
    case Case::timeout:
        return QStringLiteral("timeout");
    case Case::alreadyFinished:
        return QStringLiteral("already_finished");
    case Case::sandbox:
        return QStringLiteral("sandbox");
    }
    return {};
}

} // namespace

LocalTranscriptionError::LocalTranscriptionError(Case errorCase)
    : LocalTranscriptionError(errorCase, 0)
{
}

LocalTranscriptionError::LocalTranscriptionError(Case errorCase, std::int32_t exitCode)
    : UserFacingError(describe(errorCase, exitCode), codeOf(errorCase))
    , m_case(errorCase)
    , m_exitCode(exitCode)
{
}

LocalTranscriptionError LocalTranscriptionError::failed(std::int32_t exitCode)
{
    return LocalTranscriptionError(Case::failed, exitCode);
}
