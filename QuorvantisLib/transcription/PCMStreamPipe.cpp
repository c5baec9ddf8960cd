// SPDX-License-Identifier: GPL-3.0-or-later
#include "PCMStreamPipe.h"

#include <QuorvantisFoundation/SharedTask.h>

PCMStreamPipe::PCMStreamPipe(AppendSink append)
    : m_processor(std::make_shared<Processor>())
{
    m_processor->append = std::move(append);
    m_result = m_processor->result.future();
    m_processor->result.start();
}

PCMStreamPipe::~PCMStreamPipe()
{
    discard();
}

void PCMStreamPipe::yield(const QByteArray &chunk)
{
    const std::lock_guard lock(m_inputLock);
    if (m_finished)
        return;
    m_queue.dispatch([processor = m_processor, chunk] { handle(*processor, chunk); });
}

void PCMStreamPipe::handle(Processor &processor, const QByteArray &chunk)
{
    if (processor.cancelled || chunk.isEmpty())
        return;
    processor.collected.append(chunk);
    if (processor.append)
        processor.append(chunk);
}

void PCMStreamPipe::finish()
{
    const std::lock_guard lock(m_inputLock);
    if (m_finished)
        return;
    m_finished = true;
    m_queue.dispatch([processor = m_processor] {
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
    m_processor->cancelled = true;
    finish();
}
