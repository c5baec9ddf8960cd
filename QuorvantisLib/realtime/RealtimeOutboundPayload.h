// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// One item waiting to go out on a realtime session: a chunk of raw PCM, sent as an audio append,
// or one serialised message. Audio is kept raw until it is sent.
struct RealtimeOutboundPayload {
    enum class Kind { audio, event };

    Kind kind = Kind::audio;
    QByteArray bytes;   // the PCM of an audio payload, the UTF-8 text of an event

    static RealtimeOutboundPayload audio(QByteArray pcm) { return {Kind::audio, std::move(pcm)}; }
    static RealtimeOutboundPayload event(const QString &text) { return {Kind::event, text.toUtf8()}; }

    qint64 byteCount() const { return bytes.size(); }
    bool operator==(const RealtimeOutboundPayload &) const = default;
};

// A payload with the sequence number it was queued under.
struct RealtimeQueuedOutboundEvent {
    qint64 sequence = 0;
    RealtimeOutboundPayload payload;

    bool operator==(const RealtimeQueuedOutboundEvent &) const = default;
};
