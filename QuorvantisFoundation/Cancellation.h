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

// Unregisters its cancellation callback when destroyed.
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
    // was). The callback runs on the thread that calls cancel() and must not block.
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
    void cancel();
    bool isCancelled() const;

private:
    std::shared_ptr<cancellation_detail::CancellationState> m_state;
};
