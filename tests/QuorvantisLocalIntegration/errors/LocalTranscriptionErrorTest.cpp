// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisLocalIntegration/errors/LocalTranscriptionError.h>

#include <gtest/gtest.h>

namespace {

using Case = LocalTranscriptionError::Case;

TEST(LocalTranscriptionErrorTest, FailedWritesItsSignedExitCode)
{
    EXPECT_EQ(LocalTranscriptionError::failed(-1).description(),
              "whisper-cli failed (exit -1). Check that the executable supports this GGML model, "
              "then try again.");
    EXPECT_TRUE(LocalTranscriptionError::failed(137).description().contains("(exit 137)"));
    EXPECT_EQ(LocalTranscriptionError::failed(137).exitCode(), 137);
    EXPECT_EQ(LocalTranscriptionError::failed(137).code(), "failed");
}

TEST(LocalTranscriptionErrorTest, UnknownLanguageNamesTheLanguage)
{
    const LocalTranscriptionError error = LocalTranscriptionError::unknownLanguage(QStringLiteral("xx-YY"));
    EXPECT_EQ(error.errorCase(), Case::unknownLanguage);
    EXPECT_EQ(error.code(), QStringLiteral("unknown_language"));
    EXPECT_EQ(error.description(), QStringLiteral("Local recognition does not know the language “xx-YY”. Choose "
                                                  "Auto-detect or another language in Settings."));
    EXPECT_NE(error, LocalTranscriptionError::unknownLanguage(QStringLiteral("klingon")));
}

TEST(LocalTranscriptionErrorTest, EqualityComparesCasesAndFailedExitCodes)
{
    EXPECT_NE(LocalTranscriptionError::failed(1), LocalTranscriptionError::failed(2));
    EXPECT_EQ(LocalTranscriptionError::failed(137), LocalTranscriptionError::failed(137));
    EXPECT_EQ(LocalTranscriptionError(Case::audio), LocalTranscriptionError(Case::audio));
    EXPECT_NE(LocalTranscriptionError(Case::audio), LocalTranscriptionError(Case::output));
}

TEST(LocalTranscriptionErrorTest, EveryOtherCaseHasItsFixedSentenceAndCode)
{
    struct Row {
        Case errorCase;
        const char *code;
        const char *sentence;
    };
    const Row rows[] = {
        {Case::executable, "executable", "Choose an installed whisper.cpp whisper-cli executable in Settings."},
        {Case::model, "model",
         "Choose a complete whisper.cpp GGML model (.bin) in Settings. GGUF and PyTorch models are not supported."},
        {Case::englishOnlyModel, "english_only_model",
         "This local model supports English only. Choose English or Auto, or select a multilingual whisper.cpp model."},
        {Case::speechDetection, "speech_detection",
         "The included speech detector is missing or damaged. Reinstall Quorvantis to restore it."},
        {Case::noSpeech, "no_speech", "No speech was detected. Try speaking closer to the microphone."},
        {Case::audio, "audio", "The captured audio could not be converted to a 16 kHz mono WAV."},
        {Case::output, "output",
         "Local recognition returned no usable transcript, or exceeded its output limit. Try a clearer or shorter recording."},
        {Case::timeout, "timeout", "Local recognition timed out. Try a smaller model or a shorter recording."},
        {Case::alreadyFinished, "already_finished", "This local recognition session has already finished."},
        {Case::sandbox, "sandbox",
         "The local recognition sandbox is unavailable. Local recognition cannot start without network isolation."},
    };
    for (const Row &row : rows) {
        const LocalTranscriptionError error(row.errorCase);
        EXPECT_EQ(error.description(), QString::fromUtf8(row.sentence)) << row.code;
        EXPECT_EQ(error.code(), QString::fromUtf8(row.code));
        EXPECT_STREQ(error.what(), row.sentence);
        EXPECT_EQ(error.exitCode(), 0);
    }
    // A kernel that refuses the walls is named as the reason, not the network alone.
    const LocalTranscriptionError refused = LocalTranscriptionError::sandboxWallsMissing();
    EXPECT_EQ(refused.errorCase(), Case::sandbox);
    EXPECT_EQ(refused.code(), QStringLiteral("sandbox"));
    EXPECT_EQ(refused.description(),
              QStringLiteral("The local recognition sandbox is unavailable. This system offers neither user namespaces "
                             "nor Landlock, without which local recognition could reach your files and your other "
                             "processes, so it does not start."));
}

} // namespace
