// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <tests/doubles/http-stand-in/HttpStandIn.h>

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// What the double saw of one transcription stream, from its upgrade to its close.
struct HostedStreamRecord {
    struct Frame {
        std::chrono::steady_clock::time_point time;
        bool text = false;
        qint64 size = 0;
        // The parsed JSON of a text frame; Undefined for a binary frame or text that is no JSON.
        QJsonValue json = QJsonValue(QJsonValue::Undefined);
    };
    // A binary frame that put more audio in flight (received, not yet acknowledged) than the
    // window session.ready gave.
    struct Breach {
        int frame = 0;   // index in `frames`
        qint64 inFlight = 0;
        qint64 window = 0;
    };

    // The upgrade request, its headers included.
    HttpStandIn::Request upgrade;
    // From session.start.
    QString sessionId;
    QList<Frame> frames;
    qint64 audioBytes = 0;
    // The audio itself, in order, when the script keeps it.
    QByteArray audio;
    // As far as the acknowledgements sent so far go.
    qint64 acknowledgedBytes = 0;
    // When each audio.accepted went out.
    QList<std::chrono::steady_clock::time_point> acknowledgementTimes;
    QList<Breach> breaches;
    // The code of the client's close frame; none without one.
    std::optional<int> closeCode;
    bool closed = false;

    // Per frame: the "type" of a JSON object, "<binary>" for audio, "<text>" for any other text.
    QStringList kinds() const;
    // The text frames of this "type".
    QList<QJsonObject> messages(const QString &type) const;
    qsizetype count(const QString &type) const { return messages(type).size(); }
};
