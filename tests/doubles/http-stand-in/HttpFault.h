// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "HttpAnswer.h"
#include "HttpGate.h"

#include <chrono>
#include <memory>
#include <optional>

// What a fault rule of HttpStandIn does to the answer of a request it matches. Made by the
// functions of HttpFaults below, one fault each.
struct HttpFault {
    // Where the connection is closed instead of the answer being finished.
    enum class Drop { none, beforeStatus, afterHeaders, midBody };
    // The two shapes of an error body: {"error":"CODE"} and {"error":{"code":"CODE"}}.
    enum class ErrorShape { flat, nested };

    // Sent instead of the answer the request would have had.
    std::optional<HttpAnswer> replacement;
    // Set on the answer, replacing fields of the same name.
    HttpAnswer::Headers headers;
    // Waited before the status line is sent.
    std::chrono::milliseconds delay{0};
    // The answer is built and sent only once this gate is open.
    std::shared_ptr<HttpGate> gate;
    // The body goes out this many bytes at a time, one piece per interval.
    qsizetype trickleBytes = 0;
    std::chrono::milliseconds trickleInterval{0};
    Drop drop = Drop::none;
    // Added to the Content-Length declared for the body: above zero the body falls short of it,
    // below zero the body runs past it.
    qsizetype declaredLengthSkew = 0;
    // The body is replaced by this many bytes, sent chunked and generated while they are sent.
    std::optional<qint64> generatedChunkedBytes;
};

// Which matches of a fault rule fire: `nth` counts the requests the rule matched (from 1; 0 is
// the next one); a sticky rule fires on that match and every later one, another fires once and
// is gone.
struct HttpFaultMatch {
    int nth = 0;
    bool sticky = false;
};

namespace HttpFaults {
HttpFault errorStatus(int status, const QByteArray &code, HttpFault::ErrorShape shape);
HttpFault redirect(const QByteArray &location);
HttpFault setCookie(const QByteArray &cookie);
HttpFault noContent();
HttpFault contentType(const QByteArray &type);
// "Content-Encoding: gzip" on a body that is not compressed.
HttpFault falseGzip();
HttpFault drop(HttpFault::Drop point);
HttpFault delay(std::chrono::milliseconds before);
HttpFault trickle(qsizetype bytes, std::chrono::milliseconds interval);
HttpFault stall(std::shared_ptr<HttpGate> gate);
HttpFault declaredLengthAbove(qsizetype extra);
HttpFault bodyLongerThanDeclared(qsizetype extra);
HttpFault chunkedBody(qint64 bytes);
} // namespace HttpFaults
