// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "HostedTranscriptionSelection.h"

#include <QuorvantisProduct/model/TranscriptionRetryStatus.h>

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The transcription providers and models the hosted service offers, as its providers document
// describes them. Only a catalog returned by `validated` is used by anything: the hosted client
// validates every catalog it fetches, with the capabilities the service advertises.
//
// JSON: keys are the field names; optional members are read when present (null counts as absent)
// and written only when present; unknown keys are ignored. The three `supports…` flags are never
// read, only written, so decoding leaves them false.
struct HostedProviderCatalog {
    struct Model {
        QString id;
        QString name;
        QString task; // only "transcription" passes validation

        bool operator==(const Model &) const = default;
    };

    struct Format {
        QString encoding; // only "pcm_s16le" passes validation
        qint64 sampleRateHz = 0;
        qint64 channels = 0;

        bool operator==(const Format &) const = default;
    };

    struct Provider {
        QString id;
        std::optional<QString> name {};
        bool ready = false;
        QString execution;    // "hosted", "fixture" or "local"
        bool cancellation = false;
        bool requiresAccount = false;
        QStringList models;
        std::optional<QString> defaultModel {};
        std::optional<QList<Model>> modelDetails {};
        std::optional<QString> transcriptionMode {}; // "realtime" or "segmented"
        QList<Format> formats;
        bool interim = false;
        bool languageSelection = false;

        // `name`, or `id` without one.
        QString displayName() const;
        // `defaultModel`, else the first model, else nothing.
        std::optional<QString> recommendedModel() const;
        // The display name of model `id`, or `id` itself when no detail names it.
        QString modelName(const QString &id) const;
        // The one line shown under the provider in the settings.
        QString detail() const;

        bool operator==(const Provider &) const = default;
    };

    // Providers that transcribe a saved audio file after the recording; independent of the live list.
    struct SavedAudio {
        struct Provider {
            QString id;
            QString name;
            bool ready = false;
            QStringList models;
            QString defaultModel;
            QList<Model> modelDetails;
            QString transcriptionMode; // only "file" passes validation

            bool operator==(const Provider &) const = default;
        };

        QString defaultProvider;
        qint64 finishTimeoutMs = 0;
        QList<Provider> providers;

        bool operator==(const SavedAudio &) const = default;
    };

    struct SavedAudioSelection {
        HostedTranscriptionSelection selection;
        qint64 finishTimeoutMs = 0;

        bool operator==(const SavedAudioSelection &) const = default;
    };

    std::optional<QString> defaultProvider {};
    QList<Provider> providers;
    std::optional<SavedAudio> savedAudio {};
    bool supportsSelection = false;
    bool supportsSavedAudio = false;
    bool supportsRetranscription = false;

    // Throws JsonError for a missing or null required member, a member of the wrong type, or a
    // fractional or out-of-range integer.
    static HostedProviderCatalog fromJson(const QJsonObject &object);
    QJsonObject toJson() const;

    // A copy with the three flags set, after checking every rule a usable catalog keeps. Any
    // broken rule throws the one ProductError `invalidMessage()`.
    HostedProviderCatalog validated(bool supportsSelection, bool supportsSavedAudio,
        bool supportsRetranscription) const;
    static QString invalidMessage();

    // The provider named by `defaultProvider` when there is one, else the first; none without providers.
    std::optional<Provider> recommendedProvider() const;

    // 1 to 64 characters: a lower-case ASCII letter, then lower-case letters, digits or '-'.
    static bool validProviderID(const QString &id);
    // 1 to 100 characters: an ASCII letter or digit, then letters, digits or one of "._:/@+-".
    static bool validModelID(const QString &id);

    // The saved-audio provider to use (`preferredProvider`, else the section's default) with its
    // default model. Throws ProductError when the service cannot transcribe saved audio for
    // `intent`, or that provider is missing or not ready.
    SavedAudioSelection savedAudioSelection(const std::optional<QString> &preferredProvider,
        TranscriptionRetryIntent intent) const;

    bool operator==(const HostedProviderCatalog &) const = default;
};
