// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LocalModelLanguageSupport.h"
#include "LocalSpeechDetection.h"

#include <QuorvantisLocalIntegration/cleanup/OllamaCleanupConfiguration.h>

#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class BundleInfo;

// The checked settings every local recognition run works with: which recognizer and model, where
// runs make their folders, and how the recognizer is told to run. Immutable once made.
struct LocalWhisperConfiguration {
    static constexpr qint64 kMinimumModelBytes = 1024;
    static constexpr qint64 kMaximumModelBytes = 6000000000;
    static constexpr int kMaximumThreads = 64;
    static constexpr double kMaximumTimeoutSeconds = 3600;

    // What the configuration is made from, as given.
    struct Parameters {
        QUrl executableURL;
        QUrl modelURL;
        QUrl workingDirectory;
        int threads = 4;
        bool useGPU = false;
        double timeout = 600;
        std::optional<OllamaCleanupConfiguration> cleanup{};
    };

    // What the installed application tells about the recognizer it may ship.
    struct Runtime {
        std::shared_ptr<const BundleInfo> bundle;
        LocalSpeechDetection::Asset expectedSpeechDetection = LocalSpeechDetection::Asset::expected();
    };

    QUrl executableURL; // links resolved
    QUrl modelURL;      // links resolved
    LocalModelLanguageSupport modelLanguageSupport = LocalModelLanguageSupport::multilingual;
    std::optional<QUrl> speechDetectionModelURL{};
    QUrl workingDirectory;
    int threads = 4;
    bool useGPU = false;
    double timeout = 600; // seconds
    std::optional<OllamaCleanupConfiguration> cleanup{};
    // The variant of the recognizer shipped with the application, when the executable is that
    // recognizer and the build names one.
    std::optional<QString> includedRuntimeVariant{};

    // Checks in this order, the first failure ending it: the executable (an absolute path to a
    // regular file the user may execute, links followed; LocalTranscriptionError::executable), the
    // model (languageSupport()), then the working folder (an absolute path), the thread count (1
    // to 64) and the time-out (finite, above 0, at most 3600), each LocalTranscriptionError::audio;
    // last the speech gate (LocalSpeechDetection::model). Reads files; creates nothing.
    static LocalWhisperConfiguration validated(const Parameters &parameters, const Runtime &runtime);

    // The language support of the GGML model at `model`, read from the vocabulary size in its
    // header; LocalTranscriptionError::model for anything but a regular file of 1,024 bytes to
    // 6 GB, links followed, that starts with the GGML magic and a known vocabulary size.
    static LocalModelLanguageSupport languageSupport(const QUrl &model);

    // LocalTranscriptionError::unknownLanguage when the recognizer does not know `language`
    // (local_recognizer_language::isKnown); englishOnlyModel when the model is English-only and
    // `language`, trimmed and lower-cased, is neither empty, "auto", "en", "english" nor begins
    // with "en-" or "en_".
    void validateLanguage(const QString &language) const;
};
