// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingStats.h"

#include <QuorvantisFoundation/Json.h>

namespace {
// Converts the store's totals to and from JSON under one shared set of keys, so fromJson can read
// back what toJson writes.
const QString kTotal = QStringLiteral("total");
const QString kRaw = QStringLiteral("raw");
const QString kEnhanced = QStringLiteral("enhanced");
const QString kTotalDurationMs = QStringLiteral("total_duration_ms");
}

QJsonObject RecordingStats::toJson() const
{
    return QJsonObject {
        { kTotal, total },
        { kRaw, raw },
        { kEnhanced, enhanced },
        { kTotalDurationMs, totalDurationMs },
    };
}

RecordingStats RecordingStats::fromJson(const QJsonObject &object)
{
    // Unlike in Recording::fromJson, no key has a default: a missing total throws instead of
    // passing for a count of 0.
    return RecordingStats {
        .total = json::requireInteger(object, kTotal),
        .raw = json::requireInteger(object, kRaw),
        .enhanced = json::requireInteger(object, kEnhanced),
        .totalDurationMs = json::requireInteger(object, kTotalDurationMs),
    };
}
