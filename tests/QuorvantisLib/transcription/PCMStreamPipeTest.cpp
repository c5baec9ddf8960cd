// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisFoundation/MainThread.h>
#include <QuorvantisLib/transcription/PCMStreamPipe.h>
#include <tests/support/EventLoop.h>
#include <tests/support/Threads.h>

#include <QSemaphore>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

// A provider session's appendPCM as the pipe sees it: records every call and how they ran.
class RecordingSession {
public:
    // The returned function holds a plain pointer to this session, so the session has to outlive
    // the pipe; the tests declare it first.
    PCMStreamPipe::AppendSink sink()
    {
        return [this](const QByteArray &chunk) {
            // fetch_add returns the count before this call. Anything but 0 means another call had
            // not yet left, so the pipe ran two at the same time.
            if (m_inside.fetch_add(1) != 0)
                m_overlapped = true;
            // Counted before the gate, so that a test can see a call that has begun but is still
            // held.
            ++m_entered;
            if (isMainThread())
                m_onMainThread = true;
            // Takes one permit per call, so releasing n permits lets n calls through.
            if (m_gate)
                m_gate->acquire();
            {
                // The sink runs off the main thread while chunks() is called from the test's
                // thread.
                const std::lock_guard lock(m_mutex);
                m_chunks.append(chunk);
            }
            m_inside.fetch_sub(1);
        };
    }
    QList<QByteArray> chunks() const
    {
        const std::lock_guard lock(m_mutex);
        return m_chunks;
    }
    // Holds every call until the test lets it through.
    void holdCalls(QSemaphore *gate) { m_gate = gate; }

    // Atomic because the sink writes them on the pipe's thread while the test reads them.
    std::atomic<int> m_entered = 0;
    std::atomic<bool> m_overlapped = false;
    std::atomic<bool> m_onMainThread = false;

private:
    mutable std::mutex m_mutex;
    QList<QByteArray> m_chunks;
    std::atomic<int> m_inside = 0;
    // Not guarded, so holdCalls() has to be called before the pipe gets its first chunk.
    QSemaphore *m_gate = nullptr;
};

QByteArray chunkNumbered(int number)
{
    // Each number fills its 1024 bytes with its own letter, 0 with 'a' and 9 with 'j', so a lost,
    // doubled or misplaced chunk shows up in a comparison.
    return QByteArray(1024, char('a' + number));
}

// The pipe's block receiver as a realtime client would see it, on the main thread.
class PCMStreamPipeBlockRecorder {
public:
    PCMStreamPipe::BlockReceiver receiver()
    {
        return [this](const QByteArray &block) {
            // A plain int will do, as blocks are expected on the main thread only; a value other
            // than 0 here means the receiver was entered again before it returned.
            if (m_inside++ != 0)
                overlapped = true;
            if (!isMainThread())
                offMainThread = true;
            blocks.append(block);
            --m_inside;
        };
    }
    QList<qsizetype> sizes() const
    {
        QList<qsizetype> result;
        for (const QByteArray &block : blocks)
            result.append(block.size());
        return result;
    }

    QList<QByteArray> blocks;
    bool overlapped = false;
    bool offMainThread = false;

private:
    int m_inside = 0;
};

} // namespace

TEST(PCMStreamPipe, PassesEveryChunkInOrderOffTheMainThreadAndDrainsTheWholeCapture)
{
    RecordingSession session;
    PCMStreamPipe pipe(session.sink());
    QByteArray expected;
    // The recorder yields from its delivery thread.
    std::thread delivery([&] {
        for (int i = 0; i < 10; ++i)
            pipe.yield(chunkNumbered(i));
    });
    // Joined before the drain, because chunks yielded once a drain has begun are ignored.
    delivery.join();
    for (int i = 0; i < 10; ++i)
        expected.append(chunkNumbered(i));

    const QByteArray drained = waitForTask(pipe.drain());
    EXPECT_EQ(drained.size(), 10240);
    EXPECT_EQ(drained, expected);
    const QList<QByteArray> chunks = session.chunks();
    ASSERT_EQ(chunks.size(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(chunks[i], chunkNumbered(i));
    // Read only after the drain has finished, when the session has been handed all ten chunks.
    EXPECT_FALSE(session.m_overlapped);
    EXPECT_FALSE(session.m_onMainThread);
}

TEST(PCMStreamPipe, EmptyChunksAreSkippedAndAnEmptyCaptureDrainsEmpty)
{
    RecordingSession session;
    PCMStreamPipe pipe(session.sink());
    pipe.yield(QByteArray());
    EXPECT_TRUE(waitForTask(pipe.drain()).isEmpty());
    EXPECT_TRUE(session.chunks().isEmpty());

    // Without a sink nothing is sent anywhere, but the pipe still has to collect the capture for
    // the drain.
    PCMStreamPipe withoutSession({});
    withoutSession.yield(chunkNumbered(1));
    EXPECT_EQ(waitForTask(withoutSession.drain()), chunkNumbered(1));
}

TEST(PCMStreamPipe, ChunksYieldedAfterTheDrainBeganAreIgnored)
{
    RecordingSession session;
    PCMStreamPipe pipe(session.sink());
    pipe.yield(chunkNumbered(0));
    // Calling drain() is what closes the pipe to new chunks, even though its task is awaited only
    // after the next yield.
    auto drain = pipe.drain();
    pipe.yield(chunkNumbered(1));
    EXPECT_EQ(waitForTask(std::move(drain)), chunkNumbered(0));
    EXPECT_EQ(session.chunks().size(), 1);
}

TEST(PCMStreamPipe, ADiscardedPipeSendsNothingMore)
{
    RecordingSession session;
    QSemaphore gate;
    session.holdCalls(&gate);
    {
        PCMStreamPipe pipe(session.sink());
        for (int i = 0; i < 5; ++i)
            pipe.yield(chunkNumbered(i));
        // The first chunk is inside appendPCM when the pipe is discarded.
        ASSERT_TRUE(runUntil([&] { return session.m_entered == 1; }));
        // Chunk 0 is held at the gate and chunks 1 to 4 are still waiting, so these four must be
        // dropped, as must the one yielded next.
        pipe.discard();
        pipe.yield(chunkNumbered(9));
        // More permits than chunks, so a chunk sent by mistake would be recorded below rather than
        // hang at the gate. The pipe is then destroyed at the end of the scope, before the
        // recorded chunks are compared.
        gate.release(10);
    }
    EXPECT_EQ(session.chunks(), QList<QByteArray>{chunkNumbered(0)});
}

TEST(PCMStreamPipe, BlocksReachTheReceiverWhileChunksArriveAndTheRemainderAtTheDrain)
{
    // Both lists give the sizes of all blocks received so far, so afterDrain repeats the entries
    // of whileArriving and adds the remainder, if there is one.
    struct Row {
        const char *name;
        int chunks;
        int chunkBytes;
        QList<qsizetype> whileArriving;
        QList<qsizetype> afterDrain;
    };
    // Blocks are 4800 bytes. Ten chunks of 1024 make 10240, which is two blocks and a remainder of
    // 640; three of 3200 make 9600, exactly two blocks, after which no empty block may follow; two
    // of 1024 make 2048, which is delivered only by the drain.
    const Row rows[] = {
        {"tenChunksOf1024", 10, 1024, {4800, 4800}, {4800, 4800, 640}},
        {"exactlyTwoBlocks", 3, 3200, {4800, 4800}, {4800, 4800}},
        {"lessThanOneBlock", 2, 1024, {}, {2048}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        PCMStreamPipeBlockRecorder receiver;
        PCMStreamPipe pipe({}, receiver.receiver());
        QByteArray expected;
        std::thread delivery([&] {
            for (int i = 0; i < row.chunks; ++i)
                pipe.yield(QByteArray(row.chunkBytes, char('a' + i)));
        });
        delivery.join();
        for (int i = 0; i < row.chunks; ++i)
            expected.append(QByteArray(row.chunkBytes, char('a' + i)));

        // Blocks are handed over on the main thread, so its loop has to turn before any can
        // arrive.
        ASSERT_TRUE(runUntil([&] { return receiver.sizes() == row.whileArriving; }));
        const QByteArray drained = waitForTask(pipe.drain());
        EXPECT_EQ(drained, expected);
        EXPECT_EQ(receiver.sizes(), row.afterDrain);
        // Joined together, the blocks must give the capture again, so no byte is lost or repeated
        // where a chunk is split between two blocks.
        EXPECT_EQ(receiver.blocks.join(), expected);
        EXPECT_FALSE(receiver.overlapped);
        EXPECT_FALSE(receiver.offMainThread);
    }
}

TEST(PCMStreamPipe, ADiscardedPipeSendsNoFinalBlock)
{
    PCMStreamPipeBlockRecorder receiver;
    PCMStreamPipe pipe({}, receiver.receiver());
    for (int i = 0; i < 10; ++i)
        pipe.yield(chunkNumbered(i));
    // After two blocks 640 of the 10240 bytes are left in the pipe; these are what the discard has
    // to drop.
    ASSERT_TRUE(runUntil([&] { return receiver.blocks.size() == 2; }));
    pipe.discard();
    // Gives a block that was queued by mistake the chance to arrive before the sizes are compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(receiver.sizes(), (QList<qsizetype>{4800, 4800}));
}

// The main thread may end a pipe whose processor waits for it to take a block; the processor must
// not hold up the pipe's end, and the dropped block never reaches the receiver.
TEST(PCMStreamPipe, APipeEndedWhileABlockWaitsForTheMainThreadEndsAtOnce)
{
    for (const bool discardFirst : {true, false}) {
        SCOPED_TRACE(discardFirst ? "discarded" : "destroyed");
        PCMStreamPipeBlockRecorder receiver;
        // Shared with the sink, which keeps its own reference, so the semaphore lives as long as
        // the sink can be called.
        auto appended = std::make_shared<QSemaphore>();
        auto pipe = std::make_shared<PCMStreamPipe>([appended](const QByteArray &) { appended->release(); },
                                                    receiver.receiver());
        // Four chunks are 4096 bytes, short of a block; the fifth brings 5120 and passes 4800.
        for (int i = 0; i < 5; ++i)
            pipe->yield(chunkNumbered(i));
        // The fifth chunk completes a block: the processor now waits for the main thread, which
        // does not turn its loop until the pipe is gone.
        ASSERT_TRUE(appended->tryAcquire(5, 5000));
        if (discardFirst)
            pipe->discard();
        // The exchange moves the test's only reference into the function, so the reset there
        // destroys the pipe. The time limit turns a deadlock between the processor and the main
        // thread into a failed expectation.
        EXPECT_TRUE(finishesWithin(std::chrono::seconds(5), [pipe = std::exchange(pipe, nullptr)]() mutable {
            pipe.reset();
        }));
        // The first turn of the loop since the block was completed: a delivery still queued for
        // the ended pipe would run now.
        QCoreApplication::processEvents();
        EXPECT_TRUE(receiver.blocks.isEmpty());
    }
}
