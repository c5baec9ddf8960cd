// SPDX-License-Identifier: GPL-3.0-or-later
#include "CompanionPipelineArguments.h"

#include <QuorvantisLib/configuration/OpenAIAPIKeyStore.h>
#include <QuorvantisLib/projects/PostProcessingMode.h>

#include <QuorvantisFoundation/WhiteSpace.h>

namespace {
// Adds the option and its value together or not at all, so a setting without a value is absent
// from the command line instead of being passed as an empty string.
void appendUnlessEmpty(QStringList &arguments, const QString &option, const QString &value)
{
    if (!value.isEmpty())
        arguments << option << value;
}

// The models, triggers and transforms both runs pass in this order.
void appendModelSettings(QStringList &arguments, const RecordingProcessingConfiguration &processing)
{
    appendUnlessEmpty(arguments, QStringLiteral("--transcription-model"), processing.transcriptionModel);
    appendUnlessEmpty(arguments, QStringLiteral("--transcriber-model"), processing.transcriberModel);
    appendUnlessEmpty(arguments, QStringLiteral("--enhancement-model"), processing.enhancementModel);
    appendUnlessEmpty(arguments, QStringLiteral("--enhance-triggers-json"), processing.enhanceTriggersJSON);
    appendUnlessEmpty(arguments, QStringLiteral("--keyword-transforms-json"), processing.keywordTransformsJSON);
}

// Trims before the emptiness check, so a prompt of nothing but white space is left out and any
// other is passed without its surrounding blanks.
void appendTranscriberPrompt(QStringList &arguments, const RecordingProcessingConfiguration &processing)
{
    appendUnlessEmpty(arguments, QStringLiteral("--transcriber-prompt"),
                      trimmedOfUnicodeWhiteSpace(processing.transcriberPrompt));
}

// These options stand before the subcommand, which both callers append next; an empty project id
// is treated like a missing one.
QStringList leadingArguments(const std::optional<QString> &projectId)
{
    QStringList arguments { QStringLiteral("--json") };
    if (projectId)
        appendUnlessEmpty(arguments, QStringLiteral("--project"), *projectId);
    return arguments;
}
}

QString postProcessingArgument(const QString &mode)
{
    // A text that names no mode, such as "sometimes", becomes the automatic mode, so the result is
    // never empty and callers can append it without a check.
    const std::optional<PostProcessingMode> known = PostProcessingMode::fromRawValue(mode);
    return (known ? *known : PostProcessingMode(PostProcessingMode::Case::automatic)).id();
}

QStringList saveTextCLIArgs(const RealtimeTranscriptSave &save, const QString &textFilePath, bool audioWritten)
{
    const RecordingProcessingConfiguration &processing = save.processingConfiguration;
    QStringList arguments = leadingArguments(save.activeProjectId);
    arguments << QStringLiteral("save-text") << QStringLiteral("--text-file") << textFilePath
              << QStringLiteral("--source") << QStringLiteral("realtime_fast_path") << QStringLiteral("--model-used")
              << QStringLiteral("gpt-realtime-whisper") << QStringLiteral("--post-processing")
              << postProcessingArgument(processing.postProcessingMode);
    // The path is named only once the audio was written, so the companion is not pointed at a file
    // that was never made.
    if (audioWritten && save.audioPath)
        appendUnlessEmpty(arguments, QStringLiteral("--audio-path"), *save.audioPath);
    // A duration of 0 or less counts as unknown and is left out; 1500 gives "--duration-ms 1500".
    if (save.durationMs >= 1)
        arguments << QStringLiteral("--duration-ms") << QString::number(save.durationMs);
    // Trimming only decides whether there is a language; the value itself is passed untrimmed. Two
    // blanks are left out, while "en " is passed with its blank.
    if (!trimmedOfUnicodeWhiteSpace(save.language).isEmpty())
        arguments << QStringLiteral("--language") << save.language;
    appendUnlessEmpty(arguments, QStringLiteral("--recording-id"), save.recordingId);
    appendModelSettings(arguments, processing);
    appendTranscriberPrompt(arguments, processing);
    return arguments;
}

QStringList transcribeCLIArgs(const FallbackTranscription &transcription)
{
    const RecordingProcessingConfiguration &processing = transcription.context.processingConfiguration;
    QStringList arguments = leadingArguments(transcription.context.canonicalProjectId);
    // The audio path is a positional argument directly after the subcommand and is added
    // unconditionally, so the caller must supply one.
    arguments << QStringLiteral("transcribe") << transcription.audioPath;
    // The comparison with "auto" comes after normalising, so it sees the normalised form and not
    // the spelling in the settings.
    const QString language = OpenAIAPIKeyStore::normalizedStoredLanguage(processing.transcriptionLanguage);
    if (language != QLatin1String("auto"))
        arguments << QStringLiteral("--language") << language;
    // Without a trace there is no identifier to pass, and the run goes ahead without a recording
    // id.
    if (transcription.context.pipelineTrace)
        appendUnlessEmpty(arguments, QStringLiteral("--recording-id"), transcription.context.pipelineTrace->pipelineID());
    // This prompt is not trimmed, unlike the transcriber prompt, so one made of blanks alone is
    // still passed.
    appendUnlessEmpty(arguments, QStringLiteral("--prompt"), processing.transcriptionPrompt);
    appendModelSettings(arguments, processing);
    arguments << QStringLiteral("--post-processing") << postProcessingArgument(processing.postProcessingMode);
    appendTranscriberPrompt(arguments, processing);
    return arguments;
}
