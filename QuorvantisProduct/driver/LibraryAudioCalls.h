// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/model/ProductError.h>

#include <QuorvantisLib/engine/BlockingOperation.h>

#include <chrono>
#include <type_traits>

// The file calls on a recording's audio that decide or carry out its removal (whether a deletion
// may remove it, whether a saved capture's audio is there, the removal of audio the Library
// dropped) on a thread of their own, in the order asked, never on the main thread: the Library's
// disk may stop answering (a network home whose server went away). A call awaited that has not
// answered within kLimit ends with notAnswering(); its thread stays held until the disk answers,
// and later calls wait behind it for their own limit. Called on the main thread.
namespace library_audio_calls {

inline constexpr std::chrono::seconds kLimit{10};

// The call ended because the Library's disk did not answer.
ProductError notAnswering();

// The calls' one thread. Never destroyed, so that a held thread does not hold the exit.
BlockingPool &pool();

// `body` run on the calls' thread, awaited on `scheduler`'s thread: its result, or its exception
// unchanged. Throws notAnswering() once kLimit passed first, CancellationError once `cancellation`
// fires.
template<typename Body>
QCoro::Task<std::invoke_result_t<Body>> run(Body body, Scheduler &scheduler, CancellationToken cancellation = {})
{
    try {
        QCoro::Task<std::invoke_result_t<Body>> calling =
            BlockingOperation::runWithin(pool(), std::move(body), kLimit, scheduler, std::move(cancellation));
        co_return co_await std::move(calling);
    } catch (const BlockingOperation::TimedOut &) {
    }
    throw notAnswering();
}

// `body` run on the calls' thread behind those asked before; nobody waits for it.
template<typename Body>
void runBehind(Body body)
{
    pool().run(std::move(body));
}

}
