// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlFraming.h"

#include <QuorvantisFoundation/Json.h>
#include <QuorvantisFoundation/Scheduler.h>
#include <QuorvantisPlatform/linux/UnixSocket.h>

namespace controlFraming {

namespace {

constexpr qsizetype receiveBufferBytes = 4096;

Deadline ioDeadline(const Clock &clock)
{
    return Deadline(clock, clock.now() + ioTimeout);
}

}

Reading readRequestBlocking(const FileDescriptor &socket, const Clock &clock)
{
    // One deadline covers the whole request, so a client that sends a byte at a time does not gain
    // time with each byte. It is checked between reads and does not itself cut short a read under
    // way.
    const Deadline deadline = ioDeadline(clock);
    QByteArray accumulated;
    for (;;) {
        if (deadline.hasExpired())
            return ControlFailure(ControlCode::requestTooLarge,
                QStringLiteral("Requests are limited to 64 KiB and must arrive within two seconds."));
        const std::optional<QByteArray> chunk = unixSocket::receiveSome(socket, receiveBufferBytes);
        if (!chunk || chunk->isEmpty())
            return ControlFailure(ControlCode::invalidRequest, QStringLiteral("The request was incomplete or timed out."));
        // Earlier chunks held no line feed, so only the new bytes are searched: with 4096 bytes
        // kept, the search starts at index 4096.
        const qsizetype searchFrom = accumulated.size();
        accumulated += *chunk;
        // The limit counts everything received, the line feed and bytes after it included. A total
        // of 65536 passes; 65537 is refused even if a line feed is among them.
        if (accumulated.size() > maxRequestBytes)
            return ControlFailure(ControlCode::requestTooLarge, QStringLiteral("Requests are limited to 64 KiB."));
        const qsizetype lineFeed = accumulated.indexOf('\n', searchFrom);
        if (lineFeed < 0)
            continue;
        try {
            return ControlRequest::parse(accumulated.left(lineFeed));
        } catch (const JsonError &) {
            return ControlFailure(ControlCode::invalidRequest,
                QStringLiteral("Send one versioned JSON request followed by a newline."));
        }
    }
}

void writeResponseBlocking(const ControlResponse &response, const FileDescriptor &socket, const Clock &clock)
{
    QByteArray text;
    try {
        text = response.serialized();
        // Measured before the line feed is added, so exactly maxResponseBytes still goes out. The
        // replacement keeps the id, by which the client can match it.
        if (text.size() > maxResponseBytes)
            text = ControlResponse::failure(response.id,
                ControlFailure(ControlCode::responseTooLarge,
                    QStringLiteral("Request fewer records to keep the response below 4 MiB.")))
                       .serialized();
    } catch (const JsonError &) {
        // A response that cannot be encoded is not replaced: no byte is sent.
        return;
    }
    text += '\n';
    unixSocket::sendAll(socket, text, ioDeadline(clock));
}

}
