// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QUuid>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <utility>

// Which long operations of the product session a call works for: a Library refresh, a Library
// mutation, a transcription retry, or none of them. The session makes a scope when it starts such an
// operation and passes it down every call it makes for it; a driver stamps the scope of the call
// onto each event that the call causes, so the session can drop the events of operations that were
// superseded. Work started on its own, outside any operation, carries the empty scope.
struct OperationScope {
    // One operation: its identity and the session's library-action generation when it began.
    struct Context {
        QUuid operationId;
        quint64 generation = 0;

        // Whether this Context is the published operation's, begun in the current generation.
        bool isCurrent(const std::optional<QUuid> &publishedOperationId, quint64 libraryActionGeneration) const
        {
            return generation == libraryActionGeneration && operationId == publishedOperationId;
        }

        bool operator==(const Context &) const = default;
    };

    std::optional<Context> refresh {};
    std::optional<Context> mutation {};
    std::optional<Context> retry {};

    // The scope of work a refresh starts that must not count as the refresh's or a mutation's own
    // (uploads and queue scheduling): only the retry Context stays.
    OperationScope independentWork() const { return OperationScope { .retry = retry }; }

    // Runs `body` at once with independentWork() and gives back what it returns or throws. A
    // coroutine body takes the scope by value: the one it is given lives only for this call.
    template<typename Body>
    decltype(auto) withIndependentWork(Body &&body) const
    {
        return std::invoke(std::forward<Body>(body), independentWork());
    }

    bool operator==(const OperationScope &) const = default;
};
