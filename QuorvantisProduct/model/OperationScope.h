// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QUuid>
#include <QtGlobal>

#include <optional>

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

        bool operator==(const Context &) const = default;
    };

    std::optional<Context> refresh {};
    std::optional<Context> mutation {};
    std::optional<Context> retry {};

    // The scope of work a refresh starts that must not count as the refresh's or a mutation's own
    // (uploads and queue scheduling): only the retry Context stays.
    OperationScope independentWork() const { return OperationScope { .retry = retry }; }

    bool operator==(const OperationScope &) const = default;
};
