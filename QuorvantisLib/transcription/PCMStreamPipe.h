// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/SerialQueue.h>

#include <QByteArray>
#include <QFuture>
#include <QPromise>

#include <qcorotask.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

// Carries the admitted chunks of one capture, unchanged and in order, from the recorder's
// delivery thread to the provider session on a processor thread of its own, one call at a time,
// and keeps them all: the drain returns the whole capture. The recorder never waits for the
// session; chunks queue without limit.
class PCMStreamPipe {
public:
    using AppendSink = std::function<void(const QByteArray &)>;

    // `append` receives every non-empty chunk on the processor thread; it may be empty.
    explicit PCMStreamPipe(AppendSink append);
    PCMStreamPipe(const PCMStreamPipe &) = delete;
    PCMStreamPipe &operator=(const PCMStreamPipe &) = delete;
    // Waits only for a chunk being handed over at that moment.
    ~PCMStreamPipe();

    // Ignored once the pipe is finished.
    void yield(const QByteArray &chunk);

    // Ends the input and returns, once the processor has handled everything yielded before, the
    // concatenation of every non-empty chunk.
    QCoro::Task<QByteArray> drain();

    // Ends the input; nothing more reaches the session, and nobody waits for the processor.
    void discard();

private:
    struct Processor {
        AppendSink append;
        QByteArray collected;
        std::atomic<bool> cancelled = false;
        QPromise<QByteArray> result;
    };

    void finish();
    static void handle(Processor &processor, const QByteArray &chunk);
    static QCoro::Task<QByteArray> awaitResult(QFuture<QByteArray> result);

    std::shared_ptr<Processor> m_processor;
    QFuture<QByteArray> m_result;
    std::mutex m_inputLock;   // orders yields against the end of the input
    bool m_finished = false;
    SerialQueue m_queue{QStringLiteral("quorvantis.pcm-stream-pipe")};
};
