// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>
#include <QtGlobal>

// The totals of the companion program's store of recordings.
struct RecordingStats {
    qint64 total = 0;
    qint64 raw = 0;
    qint64 enhanced = 0;
    qint64 totalDurationMs = 0;

    QJsonObject toJson() const;
    // All four keys are required whole numbers; throws JsonError otherwise.
    static RecordingStats fromJson(const QJsonObject &object);

    bool operator==(const RecordingStats &) const = default;
};
