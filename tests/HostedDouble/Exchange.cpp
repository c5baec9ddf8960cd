// SPDX-License-Identifier: GPL-3.0-or-later
#include "Exchange.h"

#include <tests/support/EventLoop.h>

#include <QJsonDocument>

#include <stdexcept>
#include <string>

// Runs the event loop until an HTTP task finishes, then holds either its reply or its transfer
// error for the accessors to inspect; a timeout throws instead.
Exchange Exchange::of(SharedTask<HttpReply> &task, std::chrono::milliseconds within)
{
    if (!runUntil([&] { return task.isFinished(); }, within))
        throw std::runtime_error("the request did not finish");
    try {
        return Exchange{waitFor(task.future())};
    } catch (const HttpTransferError &error) {
        // Exceptions of other types pass through to the caller.
        return Exchange{error};
    }
}

const HttpReply &Exchange::reply() const
{
    const auto *reply = std::get_if<HttpReply>(&outcome);
    if (!reply)
        throw std::runtime_error("no reply: " + std::string(std::get<HttpTransferError>(outcome).what()));
    return *reply;
}

QJsonObject Exchange::json() const
{
    // Malformed JSON or a top-level array yields an empty object, but a transfer error throws from
    // reply().
    return QJsonDocument::fromJson(reply().body).object();
}

QByteArray Exchange::header(const QByteArray &name) const
{
    // The first match wins, so later repeats of a field are ignored.
    for (const auto &[field, value] : reply().headers) {
        if (field.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool Exchange::brokeOff(HttpTransferError::Case errorCase) const
{
    const auto *error = std::get_if<HttpTransferError>(&outcome);
    return error && error->errorCase() == errorCase;
}
