// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/hosted/HostedProviderCatalog.h>

// A provider that passes every rule, with selection supported: a name, a default model, model
// details and a transcription mode.
inline HostedProviderCatalog::Provider validProvider(const QString &id)
{
    // The default is the second model, so a result of "accurate" has to come from defaultModel,
    // while "fast" shows a fallback to the first entry of models. The details name the same two
    // ids as models; a test that edits one list has to edit or reset the other, or validation
    // refuses the catalog for the mismatch.
    return HostedProviderCatalog::Provider {
        .id = id,
        .name = QStringLiteral("Provider ") + id,
        .ready = true,
        .execution = QStringLiteral("hosted"),
        .cancellation = true,
        .requiresAccount = true,
        .models = { QStringLiteral("fast"), QStringLiteral("accurate") },
        .defaultModel = QStringLiteral("accurate"),
        .modelDetails = QList<HostedProviderCatalog::Model> {
            { .id = QStringLiteral("fast"), .name = QStringLiteral("Fast"), .task = QStringLiteral("transcription") },
            { .id = QStringLiteral("accurate"), .name = QStringLiteral("Accurate"), .task = QStringLiteral("transcription") },
        },
        .transcriptionMode = QStringLiteral("realtime"),
        .formats = { { .encoding = QStringLiteral("pcm_s16le"), .sampleRateHz = 24'000, .channels = 1 } },
        .interim = true,
        .languageSelection = false,
    };
}

// "batch" is not among the live providers, so asking saved audio for "alpha" fails even in a valid
// catalog. Its mode is "file", which validation refuses for a live provider, just as it refuses
// "realtime" here.
inline HostedProviderCatalog::SavedAudio validSavedAudio()
{
    return HostedProviderCatalog::SavedAudio {
        .defaultProvider = QStringLiteral("batch"),
        .finishTimeoutMs = 120'000,
        .providers = { {
            .id = QStringLiteral("batch"),
            .name = QStringLiteral("Batch"),
            .ready = true,
            .models = { QStringLiteral("file-large") },
            .defaultModel = QStringLiteral("file-large"),
            .modelDetails = { { .id = QStringLiteral("file-large"), .name = QStringLiteral("Large"),
                .task = QStringLiteral("transcription") } },
            .transcriptionMode = QStringLiteral("file"),
        } },
    };
}

// Two valid providers, "alpha" recommended, and a valid saved-audio section; flags off.
inline HostedProviderCatalog validCatalog()
{
    // "alpha" is both the default and the first provider. A test that must tell these two apart
    // has to move the default to "beta".
    return HostedProviderCatalog {
        .defaultProvider = QStringLiteral("alpha"),
        .providers = { validProvider(QStringLiteral("alpha")), validProvider(QStringLiteral("beta")) },
        .savedAudio = validSavedAudio(),
    };
}
