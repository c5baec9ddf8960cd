// SPDX-License-Identifier: GPL-3.0-or-later
#include "PCMStreamPipe.h"

#include <QuorvantisFoundation/SharedTask.h>

#include <QCoreApplication>

// Passes a capture's chunks through a serial queue, so the caller of yield() does not wait for the
// append sink or the block receiver. handle() collects and forwards each chunk and cuts blocks,
// which handBlockToMainThread() delivers one by one; finish() queues the last task, which
// completes the result that drain() awaits. Queued tasks hold the shared Processor, not the pipe,
// and the cancelled flag set by discard() turns waiting chunks into no-ops.
PCMStreamPipe::PCMStreamPipe(AppendSink append, BlockReceiver receiveBlock)
    : m_processor(std::make_shared<Processor>())
{
    m_processor->append = std::move(append);
    m_processor->receiveBlock = std::move(receiveBlock);
    m_result = m_processor->result.future();
    m_processor->result.start();
}

PCMStreamPipe::~PCMStreamPipe()
{
    discard();
}

void PCMStreamPipe::yield(const QByteArray &chunk)
{
    // Dispatching under the lock keeps a chunk from being queued behind the final task of
    // finish(), where the result would miss it.
    const std::lock_guard lock(m_inputLock);
    if (m_finished)
        return;
    m_queue.dispatch([processor = m_processor, chunk] { handle(processor, chunk); });
}

void PCMStreamPipe::handle(const std::shared_ptr<Processor> &processor, const QByteArray &chunk)
{
    if (processor->cancelled || chunk.isEmpty())
        return;
    processor->collected.append(chunk);
    if (processor->append)
        processor->append(chunk);
    if (!processor->receiveBlock)
        return;
    processor->pendingBlock.append(chunk);
    // With 4000 bytes pending, a chunk of 6000 gives two blocks and leaves 400 for the next chunk
    // or finish().
    while (processor->pendingBlock.size() >= kBlockBytes && !processor->cancelled) {
        QByteArray block = processor->pendingBlock.first(kBlockBytes);
        processor->pendingBlock.remove(0, kBlockBytes);
        handBlockToMainThread(processor, std::move(block));
    }
}

// The processor waits for the receiver, but never past the pipe's end: the main thread may be the
// one discarding or destroying the pipe, and the destructor waits for the processor.
void PCMStreamPipe::handBlockToMainThread(const std::shared_ptr<Processor> &processor, QByteArray block)
{
    Q_ASSERT(QCoreApplication::instance());
    // Shared, since cancellation can end the wait before the queued call has run.
    auto received = std::make_shared<bool>(false);   // guarded by handOverLock
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [processor, received, block = std::move(block)] {
            if (processor->cancelled)
                return;
            // Called without handOverLock, because a receiver that calls discard() takes that lock
            // itself.
            processor->receiveBlock(block);
            {
                const std::lock_guard lock(processor->handOverLock);
                *received = true;
            }
            processor->handOverDone.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(processor->handOverLock);
    processor->handOverDone.wait(lock, [&] { return *received || processor->cancelled; });
}

void PCMStreamPipe::finish()
{
    const std::lock_guard lock(m_inputLock);
    if (m_finished)
        return;
    m_finished = true;
    m_queue.dispatch([processor = m_processor] {
        if (processor->receiveBlock && !processor->pendingBlock.isEmpty() && !processor->cancelled)
            handBlockToMainThread(processor, std::exchange(processor->pendingBlock, {}));
        // Added even after a discard, so that an awaiting drain() still completes.
        processor->result.addResult(processor->collected);
        processor->result.finish();
        processor->collected.clear();
    });
}

QCoro::Task<QByteArray> PCMStreamPipe::drain()
{
    finish();
    return awaitResult(m_result);
}

QCoro::Task<QByteArray> PCMStreamPipe::awaitResult(QFuture<QByteArray> result)
{
    const SharedTask<QByteArray> drained(std::move(result));
    co_return co_await drained;
}

void PCMStreamPipe::discard()
{
    {
        // Without the lock, the flag could change between the waiter's test and its sleep, and the
        // notification would be lost.
        const std::lock_guard lock(m_processor->handOverLock);
        m_processor->cancelled = true;
    }
    m_processor->handOverDone.notify_all();
    finish();
}
