// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LocalWhisperStepContext.h"

#include <QByteArray>

#include <optional>

struct LocalWhisperStepRequest;

// What the recognizer wrote for one step: its transcript in timed segments, how far that
// transcript is settled, and the context for the next step.
struct LocalWhisperStepResponse {
    // One timed piece, in samples within this step's input.
    struct Segment {
        qint64 startSamples16k = 0;
        qint64 endSamples16k = 0;
        QString text{};

        static Segment fromJson(const QJsonObject &object);
        bool operator==(const Segment &) const = default;
    };

    qint64 schemaVersion = 1;
    bool final = false;
    qint64 offsetSamples16k = 0;
    qint64 inputSamples16k = 0;
    QString inputSHA256{};
    QString modelSHA256{};
    QString helperSHA256{};
    QString settingsSHA256{};
    qint64 nextSeekSamples16k = 0; // the next step begins this far into this step's input
    bool eofComplete = false;      // the recognizer finished the input to its end
    QString resolvedLanguage{};
    QList<Segment> segments{};
    QString text{};
    std::optional<LocalWhisperStepContext> nextContext{};

    // Every key required but "nextContext" (absent or null means none); a missing key or a wrong
    // type is a JsonError. Unknown keys are ignored.
    static LocalWhisperStepResponse fromJson(const QJsonObject &object);
    static LocalWhisperStepResponse decode(const QByteArray &bytes);

    // Checks that this response answers `request` for an input of `inputSamples` samples and keeps
    // every bound of the protocol; LocalTranscriptionError::output at the first broken rule.
    void validate(const LocalWhisperStepRequest &request, qint64 inputSamples) const;

    bool operator==(const LocalWhisperStepResponse &) const = default;
};
