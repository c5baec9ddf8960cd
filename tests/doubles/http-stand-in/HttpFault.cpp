// SPDX-License-Identifier: GPL-3.0-or-later
#include "HttpFault.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <utility>

namespace HttpFaults {

// The code is placed through QJsonObject, so quotes in it are escaped.
HttpFault errorStatus(int status, const QByteArray &code, HttpFault::ErrorShape shape)
{
    const QString text = QString::fromUtf8(code);
    const QJsonObject body = shape == HttpFault::ErrorShape::flat
        ? QJsonObject{{QStringLiteral("error"), text}}
        : QJsonObject{{QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), text}}}};
    HttpFault fault;
    fault.replacement = HttpAnswer::json(status, QJsonDocument(body).toJson(QJsonDocument::Compact));
    return fault;
}

// With a replacement set, the request's route handler is not run.
HttpFault redirect(const QByteArray &location)
{
    HttpFault fault;
    fault.replacement = HttpAnswer{302, {{"Location", location}}, {}};
    return fault;
}

// Replaces the cookies the answer sets itself, as fault headers go through setHeader.
HttpFault setCookie(const QByteArray &cookie)
{
    HttpFault fault;
    fault.headers = {{"Set-Cookie", cookie}};
    return fault;
}

HttpFault noContent()
{
    HttpFault fault;
    fault.replacement = HttpAnswer{204, {}, {}};
    return fault;
}

HttpFault contentType(const QByteArray &type)
{
    HttpFault fault;
    fault.headers = {{"Content-Type", type}};
    return fault;
}

HttpFault falseGzip()
{
    HttpFault fault;
    fault.headers = {{"Content-Encoding", "gzip"}};
    return fault;
}

// For midBody the cut falls after half the body: 50 bytes of 101.
HttpFault drop(HttpFault::Drop point)
{
    HttpFault fault;
    fault.drop = point;
    return fault;
}

HttpFault delay(std::chrono::milliseconds before)
{
    HttpFault fault;
    fault.delay = before;
    return fault;
}

// Zero or fewer bytes leaves the answer untrickled.
HttpFault trickle(qsizetype bytes, std::chrono::milliseconds interval)
{
    HttpFault fault;
    fault.trickleBytes = bytes;
    fault.trickleInterval = interval;
    return fault;
}

// The fault shares ownership of the gate, so the gate lasts as long as a rule or a waiting answer
// holds it.
HttpFault stall(std::shared_ptr<HttpGate> gate)
{
    HttpFault fault;
    fault.gate = std::move(gate);
    return fault;
}

// With 5 extra, a body of 20 bytes is declared as 25 and the connection closes 5 short.
HttpFault declaredLengthAbove(qsizetype extra)
{
    HttpFault fault;
    fault.declaredLengthSkew = extra;
    return fault;
}

// With 5 extra, a body of 20 bytes is declared as 15.
HttpFault bodyLongerThanDeclared(qsizetype extra)
{
    HttpFault fault;
    fault.declaredLengthSkew = -extra;
    return fault;
}

// No Content-Length is sent with such a body, so a length skew has no effect on it.
HttpFault chunkedBody(qint64 bytes)
{
    HttpFault fault;
    fault.generatedChunkedBytes = bytes;
    return fault;
}

} // namespace HttpFaults
