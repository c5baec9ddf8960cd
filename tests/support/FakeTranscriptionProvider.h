// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisFoundation/UserFacingError.h>
#include <QuorvantisLib/transcription/RecordingProvider.h>

#include <QFuture>
#include <QPromise>
#include <QStringList>

#include <mutex>

// A transcription session that records every call in order and answers finish() with a result
// the test chose, at once or when the test releases it. Tests of layers above extend it with what
// their own session interfaces add.
class FakeTranscriptionSession : public RecordingTranscriptionSession {
public:
    void appendPCM(const QByteArray &chunk) override
    {
        const std::lock_guard lock(m_mutex);
        m_appended += chunk;
        m_calls << QStringLiteral("append");
        ++m_appendCalls;
    }
    void inputEnded() override { record(QStringLiteral("inputEnded")); }
    QCoro::Task<RecordingProviderResult> finish(RecordingTranscriptionRequest request) override
    {
        record(QStringLiteral("finish"));
        m_request = request;
        if (m_held) {
            const SharedTask<void> released(m_release.future());
            co_await released;
        }
        m_finishReturned = true;
        if (error)
            throw UserFacingError(*error);
        co_return result;
    }
    void cancel() override { record(QStringLiteral("cancel")); }

    // finish() waits until release().
    void hold()
    {
        m_held = true;
        m_release.start();
    }
    void release() { m_release.finish(); }
    // Whether finish() has given its answer (and so whoever awaited it has gone on).
    bool finishReturned() const { return m_finishReturned; }

    QStringList calls() const
    {
        const std::lock_guard lock(m_mutex);
        return m_calls;
    }
    int count(const QString &call) const { return int(calls().count(call)); }
    QByteArray appended() const
    {
        const std::lock_guard lock(m_mutex);
        return m_appended;
    }
    int appendCalls() const
    {
        const std::lock_guard lock(m_mutex);
        return m_appendCalls;
    }
    const std::optional<RecordingTranscriptionRequest> &request() const { return m_request; }

    RecordingProviderResult result{QStringLiteral("hello world"), std::nullopt};
    std::optional<QString> error;

private:
    void record(const QString &call)
    {
        const std::lock_guard lock(m_mutex);
        m_calls << call;
    }

    mutable std::mutex m_mutex;
    QStringList m_calls;
    QByteArray m_appended;
    int m_appendCalls = 0;
    std::optional<RecordingTranscriptionRequest> m_request;
    bool m_held = false;
    QPromise<void> m_release;
    bool m_finishReturned = false;
};

// Hands out one new FakeTranscriptionSession per capture, or refuses with a sentence.
class FakeTranscriptionProvider final : public RecordingTranscriptionProvider {
public:
    std::shared_ptr<RecordingTranscriptionSession>
    makeSession(const RecordingProviderSessionConfiguration &configuration,
                PartialTranscriptHandler onPartialTranscript) override
    {
        if (refusal)
            throw UserFacingError(*refusal);
        lastConfiguration = configuration;
        partialTranscript = std::move(onPartialTranscript);
        lastSession = makeFakeSession ? makeFakeSession() : std::make_shared<FakeTranscriptionSession>();
        if (prepareSession)
            prepareSession(*lastSession);
        return lastSession;
    }

    std::optional<QString> refusal;
    std::function<void(FakeTranscriptionSession &)> prepareSession;
    // Makes an extended session in place of a plain one.
    std::function<std::shared_ptr<FakeTranscriptionSession>()> makeFakeSession;
    std::shared_ptr<FakeTranscriptionSession> lastSession;
    std::optional<RecordingProviderSessionConfiguration> lastConfiguration;
    PartialTranscriptHandler partialTranscript;
};
