// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocalTranscriptionError.h"

namespace {

using LocalTranscriptionErrorCase = LocalTranscriptionError::Case;

// Shared by the general description and the unknownLanguage() factory, so that the wording stays
// in one place. The language is inserted as given, without a check for an empty one.
QString unknownLanguageSentence(const QString &language)
{
    return QStringLiteral("Local recognition does not know the language “%1”. Choose Auto-detect or another "
                          "language in Settings.")
        .arg(language);
}

// Only `failed` reads exitCode; the other cases ignore it. A recognizer killed by signal 9 arrives
// as 128 + 9 and reads "whisper-cli failed (exit 137)".
QString localTranscriptionErrorDescribe(LocalTranscriptionErrorCase errorCase, std::int32_t exitCode)
{
    switch (errorCase) {
    case LocalTranscriptionErrorCase::failed:
        return QStringLiteral("whisper-cli failed (exit ") + QString::number(exitCode)
            + QStringLiteral("). Check that the executable supports this GGML model, then try again.");
    case LocalTranscriptionErrorCase::executable:
        return QStringLiteral("Choose an installed whisper.cpp whisper-cli executable in Settings.");
    case LocalTranscriptionErrorCase::model:
        // The usual sentence of this case. modelUnreadable() passes its own text instead and does
        // not come through here.
        return QStringLiteral("Choose a complete whisper.cpp GGML model (.bin) in Settings. GGUF and "
                              "PyTorch models are not supported.");
    case LocalTranscriptionErrorCase::englishOnlyModel:
        return QStringLiteral("This local model supports English only. Choose English or Auto, or "
                              "select a multilingual whisper.cpp model.");
    case LocalTranscriptionErrorCase::unknownLanguage:
        // No language is known on this path, so the quotation marks come out empty. Use
        // unknownLanguage() wherever the language is at hand.
        return unknownLanguageSentence(QString());
    case LocalTranscriptionErrorCase::speechDetection:
        return QStringLiteral("The included speech detector is missing or damaged. Reinstall "
                              "Quorvantis to restore it.");
    case LocalTranscriptionErrorCase::noSpeech:
        return QStringLiteral("No speech was detected. Try speaking closer to the microphone.");
    case LocalTranscriptionErrorCase::audio:
        return QStringLiteral("The captured audio could not be converted to a 16 kHz mono WAV.");
    case LocalTranscriptionErrorCase::output:
        return QStringLiteral("Local recognition returned no usable transcript, or exceeded its "
                              "output limit. Try a clearer or shorter recording.");
    case LocalTranscriptionErrorCase::timeout:
        return QStringLiteral("Local recognition timed out. Try a smaller model or a shorter "
                              "recording.");
    case LocalTranscriptionErrorCase::alreadyFinished:
        return QStringLiteral("This local recognition session has already finished.");
    case LocalTranscriptionErrorCase::sandbox:
        // sandboxWallsMissing() replaces this sentence with a longer one under the same case.
        return QStringLiteral("The local recognition sandbox is unavailable. Local recognition "
                              "cannot start without network isolation.");
    }
    // Reached only by a value outside the enum. Without a default above, a compiler can still warn
    // when a new case lacks its sentence.
    return {};
}

// The code follows from the case alone, so both sentences of `sandbox` share one code, and so do
// both of `model`. A reader of the code cannot tell them apart; operator== can, as it compares the
// sentences too.
QString localTranscriptionErrorCodeOf(LocalTranscriptionErrorCase errorCase)
{
    switch (errorCase) {
    case LocalTranscriptionErrorCase::failed:
        return QStringLiteral("failed");
    case LocalTranscriptionErrorCase::executable:
        return QStringLiteral("executable");
    case LocalTranscriptionErrorCase::model:
        return QStringLiteral("model");
    case LocalTranscriptionErrorCase::englishOnlyModel:
        return QStringLiteral("english_only_model");
    case LocalTranscriptionErrorCase::unknownLanguage:
        return QStringLiteral("unknown_language");
    case LocalTranscriptionErrorCase::speechDetection:
        return QStringLiteral("speech_detection");
    case LocalTranscriptionErrorCase::noSpeech:
        return QStringLiteral("no_speech");
    case LocalTranscriptionErrorCase::audio:
        return QStringLiteral("audio");
    case LocalTranscriptionErrorCase::output:
        return QStringLiteral("output");
    case LocalTranscriptionErrorCase::timeout:
        return QStringLiteral("timeout");
    case LocalTranscriptionErrorCase::alreadyFinished:
        return QStringLiteral("already_finished");
    case LocalTranscriptionErrorCase::sandbox:
        return QStringLiteral("sandbox");
    }
    return {};
}

} // namespace

// First link of a chain: this adds exit code 0, the next constructor derives the sentence, and the
// last one sets the fields.
LocalTranscriptionError::LocalTranscriptionError(LocalTranscriptionErrorCase errorCase)
    : LocalTranscriptionError(errorCase, 0)
{
}

// Derives the sentence from the same exit code that is stored, so the number shown and exitCode()
// agree.
LocalTranscriptionError::LocalTranscriptionError(LocalTranscriptionErrorCase errorCase, std::int32_t exitCode)
    : LocalTranscriptionError(errorCase, exitCode, localTranscriptionErrorDescribe(errorCase, exitCode))
{
}

// The one constructor that initialises the base and the fields; the others delegate to it. It
// takes the sentence as given, which lets a factory word a case differently, but still derives the
// code from the case.
LocalTranscriptionError::LocalTranscriptionError(LocalTranscriptionErrorCase errorCase, std::int32_t exitCode,
                                                 const QString &description)
    : UserFacingError(description, localTranscriptionErrorCodeOf(errorCase))
    , m_case(errorCase)
    , m_exitCode(exitCode)
{
}

// Not equal to an error made from the plain `sandbox` case, although case, code and exit code are
// the same: the descriptions differ.
LocalTranscriptionError LocalTranscriptionError::sandboxWallsMissing()
{
    return LocalTranscriptionError(
        LocalTranscriptionErrorCase::sandbox, 0,
        QStringLiteral("The local recognition sandbox is unavailable. This system offers neither user namespaces "
                       "nor Landlock, without which local recognition could reach your files and your other "
                       "processes, so it does not start."));
}

// The language is kept only inside the sentence. Two of these errors for different languages are
// therefore unequal, though both have exit code 0.
LocalTranscriptionError LocalTranscriptionError::unknownLanguage(const QString &language)
{
    return LocalTranscriptionError(LocalTranscriptionErrorCase::unknownLanguage, 0, unknownLanguageSentence(language));
}

// The number is taken as it is, without a check that it is non-zero; that is up to the caller.
LocalTranscriptionError LocalTranscriptionError::failed(std::int32_t exitCode)
{
    return LocalTranscriptionError(LocalTranscriptionErrorCase::failed, exitCode);
}

// Callers that branch on errorCase() treat this like any other `model` failure; only the sentence
// sends the user to the disk.
LocalTranscriptionError LocalTranscriptionError::modelUnreadable()
{
    return LocalTranscriptionError(LocalTranscriptionErrorCase::model, 0,
                                   QStringLiteral("The speech model could not be read from its disk. Check the disk, "
                                                  "or choose a model on another disk in Settings."));
}
