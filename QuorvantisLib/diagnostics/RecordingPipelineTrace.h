// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// A stopwatch for one capture's pipeline after the user's stop: each stage gets one
// "pipeline_timing" log line with the milliseconds since the trace began. A plain value, safe to
// copy into background tasks.
class RecordingPipelineTrace {
public:
    // A new pipeline identifier, started now on the monotonic uptime clock.
    RecordingPipelineTrace();
    RecordingPipelineTrace(QString pipelineID, quint64 startedUptimeMilliseconds);

    const QString &pipelineID() const { return m_pipelineID; }
    quint64 startedUptimeMilliseconds() const { return m_startedUptimeMilliseconds; }

    // "pipeline_timing pipeline_id=<id> stage=<stage> elapsed_ms=<n>", then " <detail>" when the
    // detail is not empty. Writes nothing itself.
    QString message(const QString &stage, const QString &detail) const;

    bool operator==(const RecordingPipelineTrace &) const = default;

private:
    QString m_pipelineID;
    quint64 m_startedUptimeMilliseconds;
};
