// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

// The recognizer's decoder state handed from one step to the next. The program passes it on
// exactly as received and never builds or edits one.
struct LocalWhisperStepContext {
    qint64 schemaVersion = 1;
    qint64 nextOffsetSamples16k = 0; // where the next step begins in the capture's 16 kHz timeline
    QString helperSHA256{};
    QString modelSHA256{};
    QString settingsSHA256{}; // the recognizer's own; opaque here
    QString resolvedLanguage{};
    QList<qint32> promptTokens{};

    // Every key required; a missing key or a wrong type is a JsonError. Unknown keys are ignored.
    static LocalWhisperStepContext fromJson(const QJsonObject &object);
    // Every key written.
    QJsonObject toJson() const;

    bool operator==(const LocalWhisperStepContext &) const = default;
};
