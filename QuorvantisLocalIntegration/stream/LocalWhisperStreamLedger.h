// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisLocalIntegration/steps/LocalWhisperStepContext.h>

#include <QByteArray>
#include <QString>

#include <optional>

struct LocalWhisperStepResponse;

// The bookkeeping of streamed recognition: the captured PCM no step has committed yet, which job
// the recognizer runs next, the check of every response against its job, the committed text and
// decoder context, one checkpoint to take the last step back, and the partial text to show.
//
// Every count is of the capture's 24 kHz 16-bit mono PCM; one 16 kHz sample of the step protocol
// spans 3 bytes. A plain value that never waits: its owner serializes every call under its lock.
// The ledger reports no errors; it invalidates itself, for good, and its owner gives up streaming.
class LocalWhisperStreamLedger {
public:
    static constexpr qint64 kMaximumPendingBytes = 4320000; // 90 s
    static constexpr qint64 kNonFinalStepBytes = 1452000;   // 30.25 s
    static constexpr qint64 kMaximumFinalBytes = 2928000;   // 61 s
    static constexpr qint64 kMinimumFinalTailBytes = 4800;  // 0.1 s
    static constexpr qint64 kInitialPreviewBytes = 24000;   // 0.5 s
    static constexpr qint64 kPreviewIntervalBytes = 72000;  // 1.5 s
    static constexpr qint64 kGridBytes = 480;               // 10 ms
    static constexpr qint64 kMaximumTextBytes = 262144;     // UTF-8

    // One step or preview, a self-contained copy that may be recognized outside the owner's lock.
    struct Job {
        quint64 generation = 0;
        qint64 offsetBytes = 0; // capture position of the first byte of `pcm`
        QByteArray pcm;
        std::optional<LocalWhisperStepContext> context{};
        bool final = false;
        bool preview = false;
    };

    // Takes a chunk of PCM. Audio after the end, a chunk of odd length or more than
    // kMaximumPendingBytes uncommitted invalidate.
    void append(const QByteArray &chunk);
    // Marks the end of input; a preview that already decoded everything completes the ledger.
    void endInput();
    // The next job, or nothing when none is due or one is in flight.
    std::optional<Job> next();
    // Takes the recognizer's response to `job`; returns a partial text to show when it changed.
    std::optional<QString> accept(const LocalWhisperStepResponse &response, const Job &job);

    // Gives up for good: no more jobs, no text.
    void invalidate();
    // Forgets the job in flight, whose recognition failed.
    void clearInFlight() { m_inFlight.reset(); }

    const QString &text() const { return m_text; }
    bool ended() const { return m_ended; }
    bool invalid() const { return m_invalid; }
    bool complete() const { return m_complete; }
    std::optional<quint64> inFlight() const { return m_inFlight; }
    qint64 offsetBytes() const { return m_offsetBytes; }
    qint64 receivedBytes() const { return m_receivedBytes; }
    qint64 pendingBytes() const { return m_pending.size(); }
    qint64 previewedBytes() const { return m_previewedBytes; }

    // The committed text joined with an addition trimmed at both ends, one space between.
    static QString concatenate(const QString &committed, const QString &addition);

private:
    // The state before the last committed non-final step.
    struct Checkpoint {
        QByteArray consumedPCM;
        qint64 offsetBytes = 0;
        std::optional<LocalWhisperStepContext> context{};
        QString text;
    };

    // A preview that decoded all uncommitted audio to its end while nothing new arrived.
    struct CompletedPreview {
        qint64 offsetBytes = 0;
        qint64 endBytes = 0;
        std::optional<LocalWhisperStepContext> context{};
        QString text; // untrimmed
    };

    Job issue(qint64 bytes, bool final, bool preview);
    // Commits a final step or an adopted preview; false when the ledger must give up.
    bool commitFinal(const LocalWhisperStepResponse &response, const Job &job);
    // Commits a non-final step; false when the ledger must give up.
    bool commitStep(const LocalWhisperStepResponse &response, const Job &job);
    // Puts the last committed step's audio back in front of the pending audio.
    bool rollbackFinalTail();
    std::optional<QString> publish(const QString &candidate);
    bool answersJobInFlight(const Job &job) const;

    QByteArray m_pending;
    qint64 m_offsetBytes = 0;
    qint64 m_receivedBytes = 0;
    QString m_text;
    bool m_ended = false;
    bool m_invalid = false;
    bool m_complete = false;
    std::optional<LocalWhisperStepContext> m_context{};
    std::optional<Checkpoint> m_previous{};
    quint64 m_generation = 0;
    std::optional<quint64> m_inFlight{};
    qint64 m_previewedBytes = 0;
    bool m_offeredInitialPreview = false;
    QString m_published;
    std::optional<CompletedPreview> m_completedPreview{};
};
