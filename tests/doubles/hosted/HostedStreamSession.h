// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "HostedStreamRecord.h"
#include "HostedStreamScript.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class HostedBroker;
class QWebSocket;

// One open transcription stream: records what the client sends and answers as its script says.
// Events go out in the order they were made, each no earlier than its delay allows.
class HostedStreamSession : public QObject {
public:
    // `onFinal` (owned by the stream, which outlives its sessions) hears of the final.
    HostedStreamSession(std::unique_ptr<QWebSocket> socket, HostedStreamScript script, HostedStreamRecord &record,
                        const HostedBroker &broker, const std::function<void(const QJsonObject &start)> &onFinal);
    ~HostedStreamSession() override;

private:
    struct Outgoing {
        std::chrono::steady_clock::time_point due;
        std::function<void()> send;
    };

    void textArrived(const QString &text);
    void binaryArrived(const QByteArray &audio);
    void started(const QJsonObject &start);
    void inputFinished();
    void authorize(const QJsonObject &message);

    // Acknowledges what has arrived and is not yet acknowledged, as far as the script lets it.
    void acknowledge();
    // Sends what the script has for this moment: strays, an unsolicited authorization, the
    // error and the abrupt close.
    void reached(HostedStreamMoment::After after, int frames = 0);
    void sendSegments(int afterFrames);
    void sendFinal();

    // An event of `type` with the session's id.
    QJsonObject event(const QString &type) const;
    // In order after everything queued, no earlier than `delay` from now.
    void queue(std::function<void()> send, std::chrono::milliseconds delay = {});
    void queueEvent(const QJsonObject &event, std::chrono::milliseconds delay = {});
    void flush();
    // Adds the next "sequence" when the script numbers events.
    void sendEvent(QJsonObject event);
    void sendStray(HostedStreamScript::StrayKind kind);
    // The window the client was given.
    qint64 window() const;

    std::unique_ptr<QWebSocket> m_socket;
    HostedStreamScript m_script;
    HostedStreamRecord &m_record;
    const HostedBroker &m_broker;
    const std::function<void(const QJsonObject &start)> &m_onFinal;
    QJsonObject m_start;
    bool m_started = false;
    bool m_readySent = false;
    // The script is over: an error went out, or the connection was dropped.
    bool m_scriptEnded = false;
    QList<Outgoing> m_outbox;
    QTimer m_outboxTimer;
    int m_eventsSent = 0;
    int m_audioFrames = 0;
    // Audio not yet acknowledged, in bytes and frames.
    qint64 m_unacknowledged = 0;
    int m_unacknowledgedFrames = 0;
    // Bytes covered by the acknowledgements made so far.
    qint64 m_acknowledgementsMade = 0;
    int m_acknowledgementCount = 0;
    // The first acknowledgement, held to go out after the second.
    std::optional<QJsonObject> m_heldAcknowledgement;
};
