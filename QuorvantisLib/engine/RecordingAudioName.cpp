// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingAudioName.h"

namespace {
// Builds the file name of a capture from its start time and reads that time back, both with the
// same three constants.
const QString kPrefix = QStringLiteral("recording-");
const QString kSuffix = QStringLiteral(".wav");
const QString kTimeFormat = QStringLiteral("yyyyMMdd-HHmmss-zzz");
}

QString recordingAudioName(const QDateTime &recorderStarted)
{
    return kPrefix + recorderStarted.toLocalTime().toString(kTimeFormat) + kSuffix;
}

std::optional<QDateTime> recordingAudioStart(const QString &fileName)
{
    if (!fileName.startsWith(kPrefix) || !fileName.endsWith(kSuffix))
        return std::nullopt;
    // The prefix and suffix cannot overlap, so the length is never negative: "recording-.wav"
    // gives 0.
    const QString time = fileName.sliced(kPrefix.size(), fileName.size() - kPrefix.size() - kSuffix.size());
    const QDateTime started = QDateTime::fromString(time, kTimeFormat);
    if (!started.isValid())
        return std::nullopt;
    return started;
}
