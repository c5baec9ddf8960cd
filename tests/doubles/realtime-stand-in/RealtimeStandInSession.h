// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <tests/doubles/http-stand-in/HttpStandIn.h>

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTcpSocket;
class QWebSocket;

// One upgraded connection of the realtime stand-in: it records every frame the client sends,
// with its arrival time, and sends what the test tells it to, at once or after a delay.
class RealtimeStandInSession : public QObject {
public:
    struct Frame {
        bool binary = false;
        QByteArray data;
        std::chrono::steady_clock::time_point arrival;

        QJsonObject json() const;
    };

    RealtimeStandInSession(HttpStandIn::Request upgrade, std::unique_ptr<QWebSocket> socket, QPointer<QTcpSocket> connection);
    ~RealtimeStandInSession() override;

    const HttpStandIn::Request &upgrade() const { return m_upgrade; }
    const std::vector<Frame> &frames() const { return m_frames; }
    // Text frames parsed as JSON objects, in order.
    std::vector<QJsonObject> events() const;
    bool closed() const { return m_closed; }
    // The code of the client's close frame, when one came.
    std::optional<int> closeCode() const { return m_closeCode; }

    // Called with every text frame that arrives, after it is recorded.
    std::function<void(RealtimeStandInSession &, const QJsonObject &)> onEvent;

    void sendEvent(const QJsonObject &event, std::chrono::milliseconds delay = {});
    void sendText(const QString &text, std::chrono::milliseconds delay = {});
    void sendBinary(const QByteArray &data);
    // Answers a commit as the service does once it has transcribed the audio: `item` committed,
    // then its transcription completed with `transcript`.
    void completeCommittedItem(const QString &item, const QString &transcript);
    // Drops the connection without a close frame.
    void abort();
    // Reads nothing more from the connection, so that the client's sends stall once the buffers
    // between the two are full.
    void stopReading();

private:
    HttpStandIn::Request m_upgrade;
    std::unique_ptr<QWebSocket> m_socket;
    QPointer<QTcpSocket> m_connection;
    std::vector<Frame> m_frames;
    bool m_closed = false;
    std::optional<int> m_closeCode;
};
