// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPromise>

#include <exception>
#include <type_traits>

// Runs `body` and settles `promise` with its result or its exception, as it is (a QtConcurrent
// run would wrap foreign exceptions in QUnhandledException).
template<typename T, typename Body>
void fulfil(QPromise<T> &promise, Body &&body)
{
    promise.start();
    try {
        if constexpr (std::is_void_v<T>)
            body();
        else
            promise.addResult(body());
    } catch (...) {
        promise.setException(std::current_exception());
    }
    promise.finish();
}
