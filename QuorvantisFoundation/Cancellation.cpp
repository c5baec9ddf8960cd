// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cancellation.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace cancellation_detail {
// Shares one mutex-guarded state between a source, its tokens and the registrations they hand out.
// A token files a callback under a fresh id; cancel() sets the flag, then drains the map in id
// order; a registration removes its entry by that id, or waits while another thread runs it.
// Registrations hold the state weakly, so one that outlives the source and tokens has nothing left
// to undo. Callbacks run and are destroyed with the mutex released, since they may come back into
// the same state.
struct CancellationState {
    std::mutex mutex;
    bool cancelled = false;
    quint64 nextId = 1;
    std::map<quint64, std::function<void()>> callbacks;
    // The callback cancel() is running now (0: none), on which thread, and the signal that it
    // has returned and its captures are gone.
    quint64 runningId = 0;
    std::thread::id cancellingThread;
    std::condition_variable callbackDone;
};
}

CancellationRegistration::CancellationRegistration(std::weak_ptr<cancellation_detail::CancellationState> state,
                                                   quint64 id)
    : m_state(std::move(state))
    , m_id(id)
{
}

CancellationRegistration::CancellationRegistration(CancellationRegistration &&other) noexcept
    : m_state(std::move(other.m_state))
    , m_id(std::exchange(other.m_id, 0))
{
}

CancellationRegistration &CancellationRegistration::operator=(CancellationRegistration &&other) noexcept
{
    if (this != &other) {
        // Drops the callback held so far; otherwise it would stay registered with nothing able to
        // remove it.
        reset();
        m_state = std::move(other.m_state);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

CancellationRegistration::~CancellationRegistration()
{
    reset();
}

void CancellationRegistration::reset()
{
    if (const auto state = m_state.lock()) {
        // An unrun callback's captures are released after the lock: they may drop registrations.
        std::function<void()> unrun;
        std::unique_lock lock(state->mutex);
        if (const auto found = state->callbacks.find(m_id); found != state->callbacks.end()) {
            unrun = std::move(found->second);
            state->callbacks.erase(found);
        } else if (state->cancellingThread != std::this_thread::get_id()) {
            // An id missing from the map has already run or is running now, and only the running
            // one is waited for. The cancelling thread skips this, as it would be waiting for
            // itself.
            state->callbackDone.wait(lock, [&] { return state->runningId != m_id; });
        }
    }
    m_state.reset();
    m_id = 0;
}

CancellationToken::CancellationToken(std::shared_ptr<cancellation_detail::CancellationState> state)
    : m_state(std::move(state))
{
}

bool CancellationToken::isCancelled() const
{
    if (!m_state)
        return false;
    const std::lock_guard lock(m_state->mutex);
    return m_state->cancelled;
}

void CancellationToken::throwIfCancelled() const
{
    if (isCancelled())
        throw CancellationError();
}

CancellationRegistration CancellationToken::onCancel(std::function<void()> callback) const
{
    if (!m_state)
        return {};
    {
        // The flag is tested and the callback filed under one lock, so cancel() either finds it in
        // the map or has already set the flag.
        const std::lock_guard lock(m_state->mutex);
        if (!m_state->cancelled) {
            const quint64 id = m_state->nextId++;
            m_state->callbacks.emplace(id, std::move(callback));
            return CancellationRegistration(m_state, id);
        }
    }
    // Reached only when already cancelled, with the lock released, so the callback may use this
    // token.
    callback();
    return {};
}

CancellationSource::CancellationSource()
    : m_state(std::make_shared<cancellation_detail::CancellationState>())
{
}

CancellationToken CancellationSource::token() const
{
    return CancellationToken(m_state);
}

void CancellationSource::cancel()
{
    cancellation_detail::CancellationState &state = *m_state;
    std::unique_lock lock(state.mutex);
    // A second call returns at once, even while the first is still running callbacks.
    if (state.cancelled)
        return;
    state.cancelled = true;
    state.cancellingThread = std::this_thread::get_id();
    std::exception_ptr firstFailure;
    // One callback at a time, taken out of the map while it runs, so that an earlier callback can
    // still drop a later one. Callbacks run outside the lock: they may touch the token again.
    while (!state.callbacks.empty()) {
        auto node = state.callbacks.extract(state.callbacks.begin());
        state.runningId = node.key();
        lock.unlock();
        try {
            node.mapped()();
        } catch (...) {
            if (!firstFailure)
                firstFailure = std::current_exception();
        }
        // Destroys the captures before the id is cleared, so a waiting reset() returns only once
        // they are gone.
        node = {};
        lock.lock();
        state.runningId = 0;
        state.callbackDone.notify_all();
    }
    state.cancellingThread = {};
    lock.unlock();
    if (firstFailure)
        std::rethrow_exception(firstFailure);
}

bool CancellationSource::isCancelled() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->cancelled;
}
