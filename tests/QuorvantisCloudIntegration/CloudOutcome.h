// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <tests/support/EventLoop.h>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

// What one hosted operation came to: its value, or the error it ended in.
template<typename T>
struct CloudOutcome {
    std::optional<T> value;
    std::exception_ptr error;

    template<typename Error>
    std::optional<Error> errorAs() const
    {
        if (!error)
            return std::nullopt;
        try {
            std::rethrow_exception(error);
        } catch (const Error &caught) {
            return caught;
        } catch (...) {
        }
        return std::nullopt;
    }

    // The description of a ProductError, empty for any other outcome.
    std::string productError() const
    {
        const auto product = errorAs<ProductError>();
        return product ? product->description().toStdString() : std::string();
    }
};

// The ProductError sentence `operation` threw, empty when it threw none.
inline std::string productErrorOf(const std::function<void()> &operation)
{
    try {
        operation();
    } catch (const ProductError &error) {
        return error.description().toStdString();
    }
    return {};
}

// Runs the event loop until `task` has finished (`within` at most) and returns how it ended.
template<typename T>
CloudOutcome<T> cloudOutcomeOf(const SharedTask<T> &task, std::chrono::milliseconds within = std::chrono::seconds(10))
{
    if (!runUntil([&] { return task.isFinished(); }, within))
        throw std::runtime_error("the operation did not finish");
    try {
        return CloudOutcome<T>{waitFor(task.future()), nullptr};
    } catch (...) {
        return CloudOutcome<T>{std::nullopt, std::current_exception()};
    }
}
