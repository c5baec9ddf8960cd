// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <memory>

// Thrown where an operation notices it was cancelled. It is never shown to the user.
class CancellationError : public std::exception {
public:
    const char *what() const noexcept override { return "operation cancelled"; }
};

namespace cancellation_detail {
struct CancellationState;
}

// Unregisters its cancellation callback when destroyed or reset. Once reset() or the destructor
// has returned, the callback is not running and never will: a callback running on another thread
// is waited for; a callback that resets its own registration returns at once.
class CancellationRegistration {
public:
    CancellationRegistration() = default;
    CancellationRegistration(std::weak_ptr<cancellation_detail::CancellationState> state, quint64 id);
    CancellationRegistration(CancellationRegistration &&other) noexcept;
    CancellationRegistration &operator=(CancellationRegistration &&other) noexcept;
    CancellationRegistration(const CancellationRegistration &) = delete;
    CancellationRegistration &operator=(const CancellationRegistration &) = delete;
    ~CancellationRegistration();

    void reset();

private:
    std::weak_ptr<cancellation_detail::CancellationState> m_state;
    quint64 m_id = 0;
};

// The observing side of a cancellation: checked after every suspension point of a cancellable
// operation. A default-constructed token is never cancelled. Thread-safe.
class CancellationToken {
public:
    CancellationToken() = default;

    bool isCancelled() const;
    void throwIfCancelled() const;

    // Runs `callback` once when the source is cancelled (at once, on this thread, if it already
    // was). The callback runs on the thread that calls cancel() and must not block: dropping its
    // registration on another thread waits for it. An exception it throws reaches the caller of
    // cancel() (or of onCancel()) after every other callback has run.
    [[nodiscard]] CancellationRegistration onCancel(std::function<void()> callback) const;

private:
    friend class CancellationSource;
    explicit CancellationToken(std::shared_ptr<cancellation_detail::CancellationState> state);
    std::shared_ptr<cancellation_detail::CancellationState> m_state;
};

// The owning side: hands out tokens and cancels them all at once. Thread-safe.
class CancellationSource {
public:
    CancellationSource();

    CancellationToken token() const;
    // Cancels every token and runs their callbacks one after another, on this thread. A callback
    // dropped by an earlier one does not run. When callbacks throw, the first exception is
    // rethrown once all have run.
    void cancel();
    bool isCancelled() const;

private:
    std::shared_ptr<cancellation_detail::CancellationState> m_state;
};
