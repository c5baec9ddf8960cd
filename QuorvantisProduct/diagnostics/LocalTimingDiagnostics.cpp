// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocalTimingDiagnostics.h"

#include <QuorvantisFoundation/Clock.h>
#include <QuorvantisFoundation/SerialQueue.h>
#include <QuorvantisLib/diagnostics/NativeAppLog.h>

#include <QDir>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QStringList>

namespace {

// Collects a session's stages in memory with their times and turns them into one text block when
// the trace is closed. configured() makes a trace only if the switch is on, and the constructor
// records the first event itself. record() and flush() share m_lock and m_closed, so the first
// flush takes the events out and whatever is recorded later is ignored.
const QString kSwitch = QStringLiteral("QUORVANTIS_LOCAL_TIMING");

// Every trace's block goes through this one queue, so blocks reach their writers one at a time
// in the order they were flushed.
SerialQueue &outputQueue()
{
    static SerialQueue queue(QStringLiteral("com.tavro.quorvantis.local-timing-output"));
    return queue;
}

// Draws again on zero, so a trace ID is never 0.
quint64 drawTraceID()
{
    for (;;) {
        const quint64 id = QRandomGenerator::system()->generate64();
        if (id != 0)
            return id;
    }
}

} // namespace

std::shared_ptr<LocalTimingDiagnostics> LocalTimingDiagnostics::fromEnvironment(const QString &stateDirectory)
{
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    Environment environment;
    // An unset variable stays out of the map; configured() treats a missing key like any value
    // other than "1".
    if (system.contains(kSwitch))
        environment.insert(kSwitch, system.value(kSwitch));
    const QString home = QDir(stateDirectory).filePath(QStringLiteral("Local Library/core-home"));
    return configured(environment, [home](const QString &block) { NativeAppLog::write(block, home); });
}

std::shared_ptr<LocalTimingDiagnostics> LocalTimingDiagnostics::configured(const Environment &environment,
                                                                           Writer writer)
{
    const auto value = environment.constFind(kSwitch);
    if (value == environment.cend() || *value != QLatin1String("1"))
        return nullptr;
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<LocalTimingDiagnostics>(new LocalTimingDiagnostics(std::move(writer)));
}

LocalTimingDiagnostics::LocalTimingDiagnostics(Writer writer)
    : m_started(uptimeNanoseconds())
    , m_trace(drawTraceID())
    , m_writer(std::move(writer))
{
    // Room for all 256 events is taken up front, so push_back() in record() never has to
    // reallocate under the lock.
    m_events.reserve(size_t(kMaxEvents));
    record(Stage::sessionCreated, 0);
}

quint64 LocalTimingDiagnostics::elapsedMicroseconds() const
{
    // Division drops the remainder: 1,999 ns gives 1.
    return (uptimeNanoseconds() - m_started) / 1000;
}

void LocalTimingDiagnostics::record(Stage stage, quint64 value)
{
    const std::lock_guard lock(m_lock);
    if (m_closed)
        return;
    // Counted before the event is stored, so an offer and the stages recorded after it carry the
    // same number: from the second offer until the third, events print preview=2.
    if (stage == Stage::previewOffered)
        ++m_preview;
    // Once full, the trace keeps its earliest events and only counts the rest: 300 recorded stages
    // end as events=256 dropped=44.
    if (qsizetype(m_events.size()) >= kMaxEvents) {
        ++m_dropped;
        return;
    }
    // The time is read under the lock, which keeps it in step with the order of the events.
    m_events.push_back({stage, elapsedMicroseconds(), m_preview, value});
}

void LocalTimingDiagnostics::flush(Outcome outcome)
{
    std::vector<Event> events;
    quint64 dropped = 0;
    quint64 elapsed = 0;
    {
        const std::lock_guard lock(m_lock);
        if (m_closed)
            return;
        m_closed = true;
        events.swap(m_events);
        dropped = m_dropped;
        elapsed = elapsedMicroseconds();
    }
    // The work captures the trace ID and a copy of the writer instead of this, so the trace object
    // may be gone before its block is written.
    outputQueue().dispatch([trace = m_trace, writer = m_writer, events = std::move(events), dropped,
                            outcome, elapsed] { writer(format(trace, events, dropped, outcome, elapsed)); });
}

void LocalTimingDiagnostics::delegateCompletionToRetention()
{
    const std::lock_guard lock(m_lock);
    m_retentionOwnsCompletion = true;
}

void LocalTimingDiagnostics::flushUnlessRetentionOwnsCompletion(Outcome outcome)
{
    {
        const std::lock_guard lock(m_lock);
        if (m_retentionOwnsCompletion)
            return;
    }
    // flush() locks m_lock itself and std::mutex is not recursive, so the scope above has to end
    // first.
    flush(outcome);
}

QString LocalTimingDiagnostics::format(quint64 trace, const std::vector<Event> &events, quint64 dropped,
                                       Outcome outcome, quint64 elapsed)
{
    const QString prefix = QStringLiteral("local_timing trace=") + QString::number(trace);
    QStringList lines;
    lines.reserve(qsizetype(events.size()) + 1);
    for (size_t index = 0; index < events.size(); ++index) {
        const Event &event = events[index];
        lines.append(prefix + QStringLiteral(" event=") + QString::number(index)
                     + QStringLiteral(" preview=") + QString::number(event.preview)
                     + QStringLiteral(" stage=") + QLatin1String(localTimingStageName(event.stage))
                     + QStringLiteral(" elapsed_us=") + QString::number(event.elapsed)
                     + QStringLiteral(" value=") + QString::number(event.value));
    }
    lines.append(prefix + QStringLiteral(" summary=1 events=") + QString::number(events.size())
                 + QStringLiteral(" dropped=") + QString::number(dropped)
                 + QStringLiteral(" outcome=") + QString::number(int(outcome))
                 + QStringLiteral(" elapsed_us=") + QString::number(elapsed));
    return lines.join(QLatin1Char('\n'));
}
