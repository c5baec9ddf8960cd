// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LocalTimingTrace.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The timing trace of one local transcription session, on when the environment holds
// QUORVANTIS_LOCAL_TIMING=1. Recording keeps at most kMaxEvents four-number events under one lock;
// the first flush hands them to one process-wide output queue, which formats them as
// "local_timing trace=… event=…" lines plus a summary line and passes the block to the writer in
// one call, so blocks of concurrent sessions never interleave.
class LocalTimingDiagnostics final : public LocalTimingTrace {
public:
    using Writer = std::function<void(const QString &block)>;
    using Environment = QHash<QString, QString>;

    static constexpr qsizetype kMaxEvents = 256;

    // A trace writing into the diagnostic log of the local Library's engine home below
    // `stateDirectory` ("<stateDirectory>/Local Library/core-home"), when the process environment
    // switches it on; null otherwise.
    static std::shared_ptr<LocalTimingDiagnostics> fromEnvironment(const QString &stateDirectory);
    // A trace handing its block to `writer` (called on the output queue) when `environment` maps
    // QUORVANTIS_LOCAL_TIMING to exactly "1"; null otherwise.
    static std::shared_ptr<LocalTimingDiagnostics> configured(const Environment &environment,
                                                              Writer writer);

    LocalTimingDiagnostics(const LocalTimingDiagnostics &) = delete;
    LocalTimingDiagnostics &operator=(const LocalTimingDiagnostics &) = delete;

    quint64 traceID() const { return m_trace; }

    void record(Stage stage, quint64 value) override;
    void flush(Outcome outcome) override;
    void delegateCompletionToRetention() override;
    void flushUnlessRetentionOwnsCompletion(Outcome outcome) override;

private:
    struct Event {
        Stage stage;
        quint64 elapsed;   // microseconds since the trace was made
        quint64 preview;   // previewOffered stages recorded so far, this one included
        quint64 value;
    };

    explicit LocalTimingDiagnostics(Writer writer);

    quint64 elapsedMicroseconds() const;
    static QString format(quint64 trace, const std::vector<Event> &events, quint64 dropped,
                          Outcome outcome, quint64 elapsed);

    std::mutex m_lock;
    const quint64 m_started;
    const quint64 m_trace;
    const Writer m_writer;
    std::vector<Event> m_events;
    quint64 m_preview = 0;
    quint64 m_dropped = 0;
    bool m_closed = false;
    bool m_retentionOwnsCompletion = false;
};
