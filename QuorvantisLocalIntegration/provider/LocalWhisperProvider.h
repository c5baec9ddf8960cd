// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LocalWhisperConfiguration.h"

#include <QuorvantisLib/transcription/RecordingProvider.h>
#include <QuorvantisLocalIntegration/session/LocalWhisperSession.h>

#include <functional>
#include <memory>

class BundleInfo;
class LocalTimingTrace;
class PreparingProvider;
class ProductWorkTracker;
class SandboxedProcessLauncher;
class Scheduler;
struct ProductPreferences;

// Transcription on this computer: one LocalWhisperSession per capture, all with the configuration
// the provider was built with. Built anew from the preferences for every capture start.
class LocalWhisperProvider final : public RecordingTranscriptionProvider {
public:
    using NoticeHandler = LocalWhisperSession::NoticeHandler;
    using EnhancementHandler = LocalWhisperSession::EnhancementHandler;

    static constexpr double kCleanupTimeoutSeconds = 45;

    // What the provider and its sessions use of the system.
    struct Services {
        std::shared_ptr<SandboxedProcessLauncher> launcher;
        Scheduler &scheduler; // the main thread's; the clean-up's requests and the live preview's worker run on it
        LocalWhisperConfiguration::Runtime runtime;
        // The state folder; runs make their folders in its "local-runtime".
        QString stateDirectory;
        // Each session's timing trace; LocalTimingDiagnostics::fromEnvironment when empty.
        std::function<std::shared_ptr<LocalTimingTrace>()> timing{};
    };

    LocalWhisperProvider(LocalWhisperConfiguration configuration, Services services, NoticeHandler onNotice = {},
                         EnhancementHandler onEnhancement = {},
                         std::shared_ptr<ProductWorkTracker> backgroundWork = {});

    // Checks, in this order, the first failure ending it: an empty recognizer path
    // (LocalTranscriptionError::executable), an empty model path (model), the Ollama clean-up
    // settings when it is on (OllamaCleanupError), then LocalWhisperConfiguration::validated with
    // threads 4, no GPU, a 600 s time-out and "<state folder>/local-runtime". Creates nothing.
    static LocalWhisperProvider from(const ProductPreferences &preferences, Services services,
                                     NoticeHandler onNotice = {}, EnhancementHandler onEnhancement = {},
                                     std::shared_ptr<ProductWorkTracker> backgroundWork = {});

    // The provider of a capture start: from()'s checks that read no file (the empty paths, the
    // Ollama settings) and a language the recognizer does not know refuse it at once; those of
    // the recognizer and the model, and the making of each session, run on the start checks'
    // threads while the capture records, and a model or recognizer whose storage does not answer
    // by PreparingProvider::kCheckLimit refuses it with a sentence that says so.
    static std::shared_ptr<PreparingProvider> preparing(const ProductPreferences &preferences, Services services,
                                                        NoticeHandler onNotice = {}, EnhancementHandler onEnhancement = {},
                                                        std::shared_ptr<ProductWorkTracker> backgroundWork = {});

    const LocalWhisperConfiguration &configuration() const { return m_configuration; }

    // Throws LocalTranscriptionError::unknownLanguage or englishOnlyModel, before any notice, when
    // the recognizer does not know the capture's language or it needs a multilingual model;
    // otherwise says where the capture is transcribed.
    std::shared_ptr<RecordingTranscriptionSession>
    makeSession(const RecordingProviderSessionConfiguration &configuration,
                PartialTranscriptHandler onPartialTranscript) override;

private:
    const LocalWhisperConfiguration m_configuration;
    const Services m_services;
    const NoticeHandler m_onNotice;
    const EnhancementHandler m_onEnhancement;
    const std::shared_ptr<ProductWorkTracker> m_backgroundWork;
};
