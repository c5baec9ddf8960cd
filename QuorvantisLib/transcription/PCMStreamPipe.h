// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/SerialQueue.h>

#include <QByteArray>
#include <QFuture>
#include <QPromise>

#include <qcorotask.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// Carries the admitted chunks of one capture, unchanged and in order, from the recorder's
// delivery thread to the provider session on a processor thread of its own, one call at a time,
// and keeps them all: the drain returns the whole capture. The recorder never waits for the
// session; chunks queue without limit.
//
// A pipe with a block receiver also cuts the stream into blocks of kBlockBytes and hands each to
// the receiver on the main thread, waiting for that call to return before the next; the shorter
// remainder follows at the end of a drained stream. Chunks queue up meanwhile.
class PCMStreamPipe {
public:
    using AppendSink = std::function<void(const QByteArray &)>;
    using BlockReceiver = std::function<void(const QByteArray &)>;

    // 0.1 s of 24 kHz mono 16-bit PCM.
    static constexpr qsizetype kBlockBytes = 4800;

    // `append` receives every non-empty chunk on the processor thread, `receiveBlock` the blocks on
    // the main thread; either may be empty.
    explicit PCMStreamPipe(AppendSink append, BlockReceiver receiveBlock = {});
    PCMStreamPipe(const PCMStreamPipe &) = delete;
    PCMStreamPipe &operator=(const PCMStreamPipe &) = delete;
    // Waits only for a chunk being handed to the session at that moment.
    ~PCMStreamPipe();

    // Ignored once the pipe is finished.
    void yield(const QByteArray &chunk);

    // Ends the input and returns, once the processor has handled everything yielded before, the
    // concatenation of every non-empty chunk.
    QCoro::Task<QByteArray> drain();

    // Ends the input; nothing more reaches the session or the receiver (not even the final short
    // block), and nobody waits for the processor. A block waiting for the main thread is dropped.
    void discard();

private:
    struct Processor {
        AppendSink append;
        BlockReceiver receiveBlock;
        QByteArray collected;
        QByteArray pendingBlock;
        std::atomic<bool> cancelled = false;
        QPromise<QByteArray> result;
        // Guards the hand-over of one block to the main thread against the pipe's end.
        std::mutex handOverLock;
        std::condition_variable handOverDone;
    };

    void finish();
    static void handle(const std::shared_ptr<Processor> &processor, const QByteArray &chunk);
    static void handBlockToMainThread(const std::shared_ptr<Processor> &processor, QByteArray block);
    static QCoro::Task<QByteArray> awaitResult(QFuture<QByteArray> result);

    std::shared_ptr<Processor> m_processor;
    QFuture<QByteArray> m_result;
    std::mutex m_inputLock;   // orders yields against the end of the input
    bool m_finished = false;
    SerialQueue m_queue{QStringLiteral("quorvantis.pcm-stream-pipe")};
};
