// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/network/HttpClient.h>
#include <QuorvantisPlatform/network/HttpTransferError.h>

#include <QuorvantisFoundation/SharedTask.h>

#include <QJsonObject>

#include <chrono>
#include <variant>

// What one request through HttpClient came to: its reply, or the error it broke off with.
struct Exchange {
    std::variant<HttpReply, HttpTransferError> outcome;

    // Runs the event loop until `task` has finished, within `within`.
    static Exchange of(SharedTask<HttpReply> &task, std::chrono::milliseconds within = std::chrono::seconds(10));

    // The reply; throws when there is none.
    const HttpReply &reply() const;
    int status() const { return reply().status; }
    // The reply body as a JSON object.
    QJsonObject json() const;
    // The first header field of that name, compared without regard to case.
    QByteArray header(const QByteArray &name) const;
    bool brokeOff(HttpTransferError::Case errorCase) const;
};
