// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingPipelineTrace.h"

#include <QuorvantisFoundation/Clock.h>
#include <QuorvantisFoundation/Uuid.h>

// Formats the timing lines of one pipeline, each measured from the start set at construction. The
// default constructor delegates with a new identifier and the current uptime; the other takes both
// as given, so a trace rebuilt from its two getters counts on from the same start.
RecordingPipelineTrace::RecordingPipelineTrace()
    : RecordingPipelineTrace(newUuidText(), uptimeMilliseconds())
{
}

RecordingPipelineTrace::RecordingPipelineTrace(QString pipelineID, quint64 startedUptimeMilliseconds)
    : m_pipelineID(std::move(pipelineID))
    , m_startedUptimeMilliseconds(startedUptimeMilliseconds)
{
}

QString RecordingPipelineTrace::message(const QString &stage, const QString &detail) const
{
    const quint64 now = uptimeMilliseconds();
    // A trace rebuilt from stored fields may start after this clock's now: never go negative.
    const quint64 elapsed = now >= m_startedUptimeMilliseconds ? now - m_startedUptimeMilliseconds : 0;
    // The three texts are substituted in one pass, so a "%2" inside an identifier or stage stays
    // as it is.
    QString line = QStringLiteral("pipeline_timing pipeline_id=%1 stage=%2 elapsed_ms=%3")
                       .arg(m_pipelineID, stage, QString::number(elapsed));
    if (!detail.isEmpty())
        line += u' ' + detail;
    return line;
}
