// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "HostedDocuments.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

// A point in a stream's life at which a scripted extra goes out.
struct HostedStreamMoment {
    enum class After {
        // session.start has arrived; nothing has been sent yet.
        start,
        // session.ready has been sent.
        ready,
        // binary frame number `frames` has arrived (and been acknowledged, as the script says).
        audio,
        // input.finish has arrived and everything held back has been acknowledged.
        finish,
    };
    After after = After::start;
    int frames = 1;
};

// How the double's transcription stream answers one session. Every default makes a session that
// works: session.ready, one acknowledgement per audio frame, and the final text after
// input.finish. A member that is a QJsonValue is sent as it stands; QJsonValue::Undefined leaves it
// out.
struct HostedStreamScript {
    // The answer to the upgrade.
    enum class Upgrade {
        accept,
        // 401, whatever the token.
        unauthorized,
        // 302 with a Location, never an upgrade.
        redirect,
        // `refusalStatus` with {"error":"STREAM_REFUSED"}, whatever the token.
        refused,
    };
    // The protocol members ("wireVersion", "capabilities") of session.ready.
    enum class Metadata {
        // When session.start carried "wireVersion".
        whenAsked,
        always,
        never,
    };
    enum class Final {
        afterFinish,
        // Right after session.ready, before any audio.
        early,
        never,
    };
    // The answer to a session.authorize carrying a token the broker issued. A token it never
    // issued, or an expired one, gets an "error" event with the code "UNAUTHORIZED".
    enum class Renewal {
        // "expiresAt": now plus the broker's token lifetime.
        answered,
        // "expiresAt" a minute ago.
        pastExpiry,
        unanswered,
    };
    enum class LetterCase { asSent, upper, lower };
    // Frames no service should send.
    enum class StrayKind {
        binary,
        // A JSON object of 1,048,577 bytes.
        oversizedText,
        notJson,
        jsonArray,
    };
    struct Segment {
        // "partial" or "committed".
        QString type = QStringLiteral("partial");
        QString id;
        QString text;
        // Sent once this many audio frames have arrived; 0: right after session.ready.
        int afterFrames = 0;
    };
    // The session sends nothing of its script after it.
    struct Error {
        // Any JSON value: a code in any letter case, or a number.
        QJsonValue code = QStringLiteral("PROVIDER_FAILED");
        HostedStreamMoment at;
    };
    struct Stray {
        StrayKind kind = StrayKind::binary;
        HostedStreamMoment at;
    };

    Upgrade upgrade = Upgrade::accept;
    int refusalStatus = 503;

    // session.ready: how often (0: never, 2: twice), how late, and its members.
    int readyCount = 1;
    std::chrono::milliseconds readyDelay{0};
    QJsonValue format = QJsonObject{{QStringLiteral("encoding"), QStringLiteral("pcm_s16le")},
                                    {QStringLiteral("sampleRateHz"), 24000},
                                    {QStringLiteral("channels"), 1}};
    QJsonValue window = 96000;   // "maxInFlightAudioBytes"
    QJsonValue audioDurationMs = QJsonValue(QJsonValue::Undefined);   // "maxAudioDurationMs"
    Metadata metadata = Metadata::whenAsked;
    QJsonObject protocol = HostedDocuments::protocol();

    // audio.accepted: one per `ackBatch` frames, each `ackDelay` late. What a batch leaves over
    // is acknowledged when input.finish arrives.
    std::chrono::milliseconds ackDelay{0};
    int ackBatch = 1;
    // The first two acknowledgements go out in reverse order.
    bool acksOutOfOrder = false;
    // Acknowledgements carry "bytes": 0.
    bool ackZeroBytes = false;
    // No acknowledgement goes past this many bytes; 0 withholds them all.
    std::optional<qint64> acknowledgeUpTo;

    // partial and committed events.
    QList<Segment> segments;

    Final finalMoment = Final::afterFinish;
    QString finalText = QStringLiteral("Transcribed by the hosted double.");
    // The "transcript"'s "sessionId"; empty: the session's own.
    QString finalSessionId;
    // The final's "recordingId"; none: the one session.start carried, if any.
    std::optional<QString> finalRecordingId;
    // The letter case the final's "recordingId" goes out in.
    LetterCase finalRecordingIdCase = LetterCase::asSent;

    std::optional<Error> error;

    Renewal renewal = Renewal::answered;
    std::chrono::milliseconds renewalDelay{0};
    // A session.authorized nobody asked for.
    std::optional<HostedStreamMoment> unsolicitedAuthorized;

    QList<Stray> strays;
    // The "sequence" of the events sent, in order; empty: no "sequence". Past the end of the list
    // the numbers go on from its last one.
    QList<qint64> sequence;
    // The TCP connection is dropped, without a close frame.
    std::optional<HostedStreamMoment> abortAt;
    // The record keeps the audio received, not only its length.
    bool keepsAudio = false;
};
