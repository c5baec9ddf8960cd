// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QIODevice>

// A request body that can be read once only. Qt sends a request again, without telling, when its
// connection closes before any answer; for a request that is not idempotent (a token request
// would spend its refresh token twice) it must fail instead, and Qt fails it when it cannot rewind
// the body. Sent with its Content-Length and unbuffered, so that Qt reads it from here.
class OneShotBody final : public QIODevice {
public:
    explicit OneShotBody(QByteArray body);

    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_body;
    qint64 m_offset = 0;
};
