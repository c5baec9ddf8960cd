// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/capture/LiveTranscriptionReportingProvider.h>
#include <QuorvantisProduct/diagnostics/LocalTimingReportingSession.h>

#include <tests/support/FakeTranscriptionProvider.h>

#include <mutex>
#include <vector>

// A timing trace that keeps what it was told, and for each stage whether the traced session's
// finish() had been called yet.
class RecordingTimingTrace final : public LocalTimingTrace {
public:
    using Stage = LocalTimingTrace::Stage;
    using Outcome = LocalTimingTrace::Outcome;

    explicit RecordingTimingTrace(const FakeTranscriptionSession &session)
        : m_session(session)
    {
    }

    void record(Stage stage, quint64) override
    {
        const bool afterFinish = m_session.count(QStringLiteral("finish")) > 0;
        const std::lock_guard lock(m_mutex);
        m_stages.push_back(stage);
        m_afterFinish.push_back(afterFinish);
    }
    void flush(Outcome outcome) override
    {
        const std::lock_guard lock(m_mutex);
        m_flushes.push_back(outcome);
    }
    void delegateCompletionToRetention() override
    {
        const std::lock_guard lock(m_mutex);
        ++m_delegations;
    }
    void flushUnlessRetentionOwnsCompletion(Outcome outcome) override
    {
        if (delegations() == 0)
            flush(outcome);
    }

    std::vector<Stage> stages() const
    {
        const std::lock_guard lock(m_mutex);
        return m_stages;
    }
    // Whether any stage was recorded after the traced session's finish() had begun.
    bool recordedAfterFinish() const
    {
        const std::lock_guard lock(m_mutex);
        return std::find(m_afterFinish.begin(), m_afterFinish.end(), true) != m_afterFinish.end();
    }
    std::vector<Outcome> flushes() const
    {
        const std::lock_guard lock(m_mutex);
        return m_flushes;
    }
    int delegations() const
    {
        const std::lock_guard lock(m_mutex);
        return m_delegations;
    }

private:
    const FakeTranscriptionSession &m_session;
    mutable std::mutex m_mutex;
    std::vector<Stage> m_stages;
    std::vector<bool> m_afterFinish;
    std::vector<Outcome> m_flushes;
    int m_delegations = 0;
};

// A fake local session with its timing trace switched on.
class TracedFakeSession final : public FakeTranscriptionSession, public LocalTimingReportingSession {
public:
    std::shared_ptr<LocalTimingTrace> localTiming() const override { return trace; }

    const std::shared_ptr<RecordingTimingTrace> trace = std::make_shared<RecordingTimingTrace>(*this);
};

// The fake provider, reporting live states through the handler it was given: the test calls
// `report` to play the provider's part.
class ReportingFakeProvider final : public LiveTranscriptionReportingProvider {
public:
    std::shared_ptr<RecordingTranscriptionSession>
    makeSession(const RecordingProviderSessionConfiguration &configuration,
                PartialTranscriptHandler onPartialTranscript) override
    {
        return fake.makeSession(configuration, std::move(onPartialTranscript));
    }
    std::shared_ptr<RecordingTranscriptionSession>
    makeSession(const RecordingProviderSessionConfiguration &configuration,
                PartialTranscriptHandler onPartialTranscript,
                LiveTranscriptionStateHandler onTranscriptionState) override
    {
        report = std::move(onTranscriptionState);
        return fake.makeSession(configuration, std::move(onPartialTranscript));
    }

    FakeTranscriptionProvider fake;
    LiveTranscriptionStateHandler report;
};
