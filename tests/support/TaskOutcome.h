// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EventLoop.h"

#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisFoundation/UserFacingError.h>

#include <QString>

#include <qcorotask.h>

inline const QString kCancelled = QStringLiteral("cancelled");

// How an awaited call ended: an empty text, the sentence of its error, or kCancelled.
template<typename T>
QString outcomeOf(const SharedTask<T> &call)
{
    try {
        waitFor(call.future());
        return {};
    } catch (const CancellationError &) {
        return kCancelled;
    } catch (const UserFacingError &error) {
        return error.description();
    }
}

template<typename T>
QString outcomeOf(QCoro::Task<T> call)
{
    return outcomeOf(SharedTask<T>(std::move(call)));
}
