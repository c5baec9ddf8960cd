// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>

#include <utility>

// One answer of the stand-in before it goes on the wire: a status, header fields and a body.
// Content-Length and "Connection: close" are added when it is sent.
struct HttpAnswer {
    using Headers = QList<std::pair<QByteArray, QByteArray>>;

    int status = 200;
    Headers headers;
    QByteArray body;

    // With "Content-Type: application/json" and then `headers`.
    static HttpAnswer json(int status, const QByteArray &body, const Headers &headers = {});

    // Sets the field, replacing every field of that name (compared without regard to case).
    void setHeader(const QByteArray &name, const QByteArray &value);
};
