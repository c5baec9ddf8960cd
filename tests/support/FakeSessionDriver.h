// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Header-only: it uses the product layer, which this folder's library does not link.

#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisProduct/model/ProductError.h>
#include <QuorvantisProduct/model/RecordingSessionDriver.h>

#include <QFuture>
#include <QMap>
#include <QList>
#include <QPromise>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

// A session driver a test scripts member by member. Every asynchronous call is recorded with its
// arguments, scope and token, then answers as its member's Answer says: at once, or once the test
// releases it; with success, a ProductError sentence or any error. A held call that honours
// cancellation ends with CancellationError as soon as its token is cancelled. Events go out with
// whatever scope the test gives: a call's own (from `whenCalled`, or later from `calls()`) or
// none, as the driver's own work would. Main thread only; completions need the event loop.
class FakeSessionDriver final : public RecordingSessionDriver {
public:
    enum class Member {
        start,
        pause,
        resume,
        stop,
        discard,
        refresh,
        rename,
        deleteRecording,
        deletePasteReceipt,
        clearPasteHistory,
        playbackURL,
        retryCaptureSaving,
        retryTranscription,
        retranscribe,
        discardCaptureRecovery,
        prepareForApplicationTermination,
    };

    struct Call {
        Member member;
        QStringList arguments; // ids and titles, in the member's order
        OperationScope scope;
        CancellationToken cancellation;
    };

    // How the calls of one member answer. Read when a call answers, so a test may change it while
    // calls are held.
    struct Answer {
        bool holds = false; // until release()
        bool honoursCancellation = true; // a held call ends when its token is cancelled
        std::optional<QString> failure {}; // ends with ProductError(failure)
        std::exception_ptr error {}; // ends with this error
        std::optional<QUrl> playbackURL {}; // without one, the interface's default answer
    };

    Answer &answer(Member member) { return m_answers[member]; }

    // Runs inside each call, before it answers: sending an event here gives it the call's scope.
    std::function<void(const Call &)> whenCalled;

    const QList<Call> &calls() const { return m_calls; }
    QList<Call> callsOf(Member member) const
    {
        QList<Call> matching;
        for (const Call &call : m_calls) {
            if (call.member == member)
                matching.append(call);
        }
        return matching;
    }

    qsizetype heldCalls(Member member) const { return m_held.value(member).size(); }
    // Lets the oldest held call of `member` answer; false when none is held.
    bool release(Member member)
    {
        QList<std::shared_ptr<Hold>> &held = m_held[member];
        if (held.isEmpty())
            return false;
        held.takeFirst()->finish(false);
        return true;
    }

    // Sends an event as the driver's own work would, or in the scope the test gives it.
    void sendEvent(const DriverEvent &event) const { send(event); }

    // Read-only members.
    bool remotePlayback = false;
    bool unresolvedCapture = false;
    bool unsavedRecordings = false;
    bool retrySupported = true;
    bool readyForTermination = true;
    std::optional<TranscriptionRetryEvidence> retryEvidence {};
    int backgroundWorkCancellations = 0;
    // The preferences of each start, in order.
    QList<ProductPreferences> startPreferences;

    QCoro::Task<void> start(ProductPreferences preferences, OperationScope scope = {},
                            CancellationToken cancellation = {}) override
    {
        startPreferences.append(std::move(preferences));
        return answerCall(Member::start, {}, scope, cancellation);
    }
    QCoro::Task<void> pause(OperationScope scope = {}, CancellationToken cancellation = {}) override
    {
        return answerCall(Member::pause, {}, scope, cancellation);
    }
    QCoro::Task<void> resume(OperationScope scope = {}, CancellationToken cancellation = {}) override
    {
        return answerCall(Member::resume, {}, scope, cancellation);
    }
    QCoro::Task<void> stop(OperationScope scope = {}, CancellationToken cancellation = {}) override
    {
        return answerCall(Member::stop, {}, scope, cancellation);
    }
    QCoro::Task<void> discard(OperationScope scope = {}, CancellationToken cancellation = {}) override
    {
        return answerCall(Member::discard, {}, scope, cancellation);
    }
    QCoro::Task<void> refresh(OperationScope scope = {}, CancellationToken cancellation = {}) override
    {
        return answerCall(Member::refresh, {}, scope, cancellation);
    }
    QCoro::Task<void> rename(QString id, QString title, OperationScope scope = {},
                             CancellationToken cancellation = {}) override
    {
        return answerCall(Member::rename, {id, title}, scope, cancellation);
    }
    QCoro::Task<void> deleteRecording(QString id, OperationScope scope = {}, CancellationToken cancellation = {}) override
    {
        return answerCall(Member::deleteRecording, {id}, scope, cancellation);
    }
    QCoro::Task<void> deletePasteReceipt(QString id, OperationScope scope = {},
                                         CancellationToken cancellation = {}) override
    {
        return answerCall(Member::deletePasteReceipt, {id}, scope, cancellation);
    }
    QCoro::Task<void> clearPasteHistory(OperationScope scope = {}, CancellationToken cancellation = {}) override
    {
        return answerCall(Member::clearPasteHistory, {}, scope, cancellation);
    }

    bool supportsRemotePlayback() const override { return remotePlayback; }
    QCoro::Task<QUrl> playbackURL(RecordingItem recording, OperationScope scope = {},
                                  CancellationToken cancellation = {}) override
    {
        QCoro::Task<void> answered = answerCall(Member::playbackURL, {recording.id}, scope, cancellation);
        co_await std::move(answered);
        if (const std::optional<QUrl> url = m_answers[Member::playbackURL].playbackURL)
            co_return *url;
        QCoro::Task<QUrl> byDefault = RecordingSessionDriver::playbackURL(recording, scope, cancellation);
        co_return co_await std::move(byDefault);
    }

    void cancelBackgroundWork() override { ++backgroundWorkCancellations; }
    bool hasUnsavedRecordings() const override { return unsavedRecordings; }
    bool hasUnresolvedCapture() const override { return unresolvedCapture; }
    QCoro::Task<void> retryCaptureSaving(OperationScope scope = {}, CancellationToken cancellation = {}) override
    {
        return answerCall(Member::retryCaptureSaving, {}, scope, cancellation);
    }
    bool supportsTranscriptionRetry() const override { return retrySupported; }
    std::optional<TranscriptionRetryEvidence> transcriptionRetryEvidence() const override { return retryEvidence; }
    QCoro::Task<void> retryTranscription(QString id, ProductPreferences, OperationScope scope = {},
                                         CancellationToken cancellation = {}) override
    {
        return answerCall(Member::retryTranscription, {id}, scope, cancellation);
    }
    QCoro::Task<void> retranscribe(QString id, ProductPreferences, OperationScope scope = {},
                                   CancellationToken cancellation = {}) override
    {
        return answerCall(Member::retranscribe, {id}, scope, cancellation);
    }
    QCoro::Task<void> discardCaptureRecovery(OperationScope scope = {}, CancellationToken cancellation = {}) override
    {
        return answerCall(Member::discardCaptureRecovery, {}, scope, cancellation);
    }
    bool isReadyForApplicationTermination() const override { return readyForTermination; }
    QCoro::Task<void> prepareForApplicationTermination(OperationScope scope = {},
                                                       CancellationToken cancellation = {}) override
    {
        return answerCall(Member::prepareForApplicationTermination, {}, scope, cancellation);
    }

private:
    // One held call: finished once, by release() or by its token.
    struct Hold {
        QPromise<void> promise;
        bool finished = false;
        bool cancelled = false;

        void finish(bool byCancellation)
        {
            if (finished)
                return;
            finished = true;
            cancelled = byCancellation;
            promise.finish();
        }
    };

    QCoro::Task<void> answerCall(Member member, QStringList arguments, OperationScope scope,
                                 CancellationToken cancellation)
    {
        enterCall(cancellation);
        const Call call { member, std::move(arguments), scope, cancellation };
        m_calls.append(call);
        if (whenCalled)
            whenCalled(call);
        if (m_answers[member].holds) {
            const auto hold = std::make_shared<Hold>();
            hold->promise.start();
            m_held[member].append(hold);
            CancellationRegistration registration;
            if (m_answers[member].honoursCancellation) {
                registration = cancellation.onCancel([this, member, weak = std::weak_ptr<Hold>(hold)] {
                    if (const std::shared_ptr<Hold> held = weak.lock()) {
                        m_held[member].removeOne(held);
                        held->finish(true);
                    }
                });
            }
            const SharedTask<void> released = hold->promise.future();
            co_await released;
            if (hold->cancelled)
                throw CancellationError();
        }
        const Answer &answer = m_answers[member];
        if (answer.failure)
            throw ProductError(*answer.failure);
        if (answer.error)
            std::rethrow_exception(answer.error);
    }

    QMap<Member, Answer> m_answers;
    QList<Call> m_calls;
    QMap<Member, QList<std::shared_ptr<Hold>>> m_held;
};
