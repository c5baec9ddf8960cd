// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/UserFacingError.h>

#include <cstdint>

// Every failure of local recognition: one fixed sentence per case, never with added detail (the
// sandbox case has a second one, for a kernel that refuses its walls, and so has the model case,
// for a file its storage cannot read).
class LocalTranscriptionError : public UserFacingError {
public:
    enum class Case {
        failed,
        executable,
        model,
        englishOnlyModel,
        unknownLanguage,
        speechDetection,
        noSpeech,
        audio,
        output,
        timeout,
        alreadyFinished,
        sandbox,
    };

    // Every case but `failed` and `unknownLanguage`, which carry an exit code and a language: use
    // failed(exitCode) and unknownLanguage(language) for those.
    explicit LocalTranscriptionError(Case errorCase);

    // The recognizer ended with a non-zero status, 128 + N for signal N, or -1 when waiting for
    // it failed.
    static LocalTranscriptionError failed(std::int32_t exitCode);
    // The recognizer does not know `language`, the user's choice as it stands; its sentence names it.
    static LocalTranscriptionError unknownLanguage(const QString &language);
    // `sandbox` where the kernel refused both walls that keep the recognizer from the user's files
    // and other processes: its sentence names them instead of the network alone.
    static LocalTranscriptionError sandboxWallsMissing();
    // `model` where the model's file could not be read at all (its storage failed with an I/O
    // error): its sentence says so instead of asking for another model.
    static LocalTranscriptionError modelUnreadable();

    Case errorCase() const { return m_case; }
    // The recognizer's exit code for `failed`, 0 for every other case.
    std::int32_t exitCode() const { return m_exitCode; }

    // Equal when the cases are, and for `failed` the exit codes too, and so are the sentences.
    friend bool operator==(const LocalTranscriptionError &a, const LocalTranscriptionError &b)
    {
        return a.m_case == b.m_case && a.m_exitCode == b.m_exitCode && a.description() == b.description();
    }

private:
    LocalTranscriptionError(Case errorCase, std::int32_t exitCode);
    LocalTranscriptionError(Case errorCase, std::int32_t exitCode, const QString &description);

    Case m_case;
    std::int32_t m_exitCode;
};
