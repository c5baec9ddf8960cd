// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedStreamSession.h"

#include "HostedBroker.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebSocket>

#include <algorithm>

namespace {

// Plays the service's side of one transcription stream: it records each incoming frame and answers
// from the script. Text and binary handlers update the counters and make events, which pass
// through queue() into an outbox ordered by due time; flush() sends what is due and sets a timer
// for the rest. Scripted extras hang on reached(), called at four points of the session's life.
// Renewals bypass the outbox. Once m_scriptEnded is set, queue() takes nothing more, though
// entries already waiting still go out while the connection is open.
constexpr qint64 defaultWindow = 96000;
constexpr qint64 smallestWindow = 24000;
constexpr qint64 largestWindow = 192000;
constexpr qint64 largestEventBytes = 1048576;

// Undefined marks text that is no JSON. For that, as for an array, toObject() gives an empty
// object, so textArrived() records the frame and does nothing else.
QJsonValue parsed(const QByteArray &text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        return QJsonValue(QJsonValue::Undefined);
    return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
}

QString hostedStreamSessionCompact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

// The callback is kept by reference, so one assigned to the stream after this session opened is
// still called.
HostedStreamSession::HostedStreamSession(std::unique_ptr<QWebSocket> socket, HostedStreamScript script,
                                         HostedStreamRecord &record, const HostedBroker &broker,
                                         const std::function<void(const QJsonObject &start)> &onFinal)
    : m_socket(std::move(socket))
    , m_script(std::move(script))
    , m_record(record)
    , m_broker(broker)
    , m_onFinal(onFinal)
{
    m_outboxTimer.setSingleShot(true);
    // Qt's default coarse timers may be off by 5%, which would blur the scripted delays.
    m_outboxTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_outboxTimer, &QTimer::timeout, this, &HostedStreamSession::flush);
    connect(m_socket.get(), &QWebSocket::textMessageReceived, this, &HostedStreamSession::textArrived);
    connect(m_socket.get(), &QWebSocket::binaryMessageReceived, this, &HostedStreamSession::binaryArrived);
    // Only a close frame from the client is announced; a dropped connection is not.
    connect(m_socket.get(), &QWebSocket::aboutToClose, this, [this] {
        if (!m_record.closeCode && !m_record.closed)
            m_record.closeCode = int(m_socket->closeCode());
    });
    // Entries still in the outbox stay unsent: the timer stops here and flush() checks the closed
    // flag as well.
    connect(m_socket.get(), &QWebSocket::disconnected, this, [this] {
        m_record.closed = true;
        m_scriptEnded = true;
        m_outboxTimer.stop();
    });
}

// m_socket is declared first and so destroyed last, after the timer. Without this disconnect, a
// signal from the closing socket could run the handlers above on members that are already gone.
HostedStreamSession::~HostedStreamSession()
{
    m_socket->disconnect(this);
}

void HostedStreamSession::textArrived(const QString &text)
{
    // Sizes are counted in UTF-8 bytes, as on the wire: "é" is one QChar but two bytes.
    const QByteArray bytes = text.toUtf8();
    const QJsonValue json = parsed(bytes);
    m_record.frames.append({std::chrono::steady_clock::now(), true, bytes.size(), json});
    const QJsonObject message = json.toObject();
    const QString type = message.value(QStringLiteral("type")).toString();
    // A second session.start is recorded but not acted on, so the ready sequence runs once per
    // session.
    if (type == QLatin1String("session.start") && !m_started)
        started(message);
    else if (type == QLatin1String("input.finish"))
        inputFinished();
    else if (type == QLatin1String("session.authorize"))
        authorize(message);
}

void HostedStreamSession::binaryArrived(const QByteArray &audio)
{
    m_record.frames.append({std::chrono::steady_clock::now(), false, audio.size(), QJsonValue(QJsonValue::Undefined)});
    m_record.audioBytes += audio.size();
    if (m_script.keepsAudio)
        m_record.audio += audio;
    // The frame just received counts, and so does audio whose acknowledgement still waits in the
    // outbox. With a window of 96000 and no acknowledgement sent, two frames of 48000 fit exactly
    // and a third, making 144000, is a breach.
    const qint64 inFlight = m_record.audioBytes - m_record.acknowledgedBytes;
    if (inFlight > window())
        m_record.breaches.append({int(m_record.frames.size() - 1), inFlight, window()});
    ++m_audioFrames;
    m_unacknowledged += audio.size();
    // An ackBatch of 0 or less works as 1. When acknowledgeUpTo holds everything back, the frame
    // count is not reset, so each later frame tries again.
    if (++m_unacknowledgedFrames >= std::max(m_script.ackBatch, 1))
        acknowledge();
    // Follows the acknowledgement, so that a segment or extra tied to this frame is queued behind
    // it.
    sendSegments(m_audioFrames);
    reached(HostedStreamMoment::After::audio, m_audioFrames);
}

void HostedStreamSession::started(const QJsonObject &start)
{
    m_started = true;
    m_start = start;
    // Set before anything is made, since event() copies this id into each event.
    m_record.sessionId = start.value(QStringLiteral("sessionId")).toString();
    // An error or abort scripted for this moment ends the script, and queue() then drops the
    // session.ready below.
    reached(HostedStreamMoment::After::start);
    // Without a session.ready there is no ready moment, no segment with afterFrames 0 and no early
    // final.
    if (m_script.readyCount <= 0)
        return;
    QJsonObject ready = event(QStringLiteral("session.ready"));
    // QJsonObject::insert() leaves out a key whose value is Undefined, which is how the script
    // omits any of these three members.
    ready.insert(QStringLiteral("format"), m_script.format);
    ready.insert(QStringLiteral("maxInFlightAudioBytes"), m_script.window);
    ready.insert(QStringLiteral("maxAudioDurationMs"), m_script.audioDurationMs);
    const bool asked = start.contains(QStringLiteral("wireVersion"));
    if (m_script.metadata == HostedStreamScript::Metadata::always
        || (m_script.metadata == HostedStreamScript::Metadata::whenAsked && asked)) {
        for (auto member = m_script.protocol.begin(); member != m_script.protocol.end(); ++member)
            ready.insert(member.key(), member.value());
    }
    // The delay is given for the first copy alone; queue() keeps the others behind it.
    for (int sent = 0; sent < m_script.readyCount; ++sent)
        queueEvent(ready, sent == 0 ? m_script.readyDelay : std::chrono::milliseconds::zero());
    // Queued rather than set at once, so that window() goes on using the default until a delayed
    // session.ready has really gone out.
    queue([this] { m_readySent = true; });
    reached(HostedStreamMoment::After::ready);
    sendSegments(0);
    if (m_script.finalMoment == HostedStreamScript::Final::early)
        sendFinal();
}

void HostedStreamSession::inputFinished()
{
    // Takes up a partial batch: with ackBatch 3 and four frames, the fourth is acknowledged here.
    // It runs before the held acknowledgement is looked at, because a second acknowledgement
    // releases the first by itself.
    if (m_unacknowledged > 0)
        acknowledge();
    // Still held when no second acknowledgement was made to go ahead of it.
    if (m_heldAcknowledgement) {
        queueEvent(*m_heldAcknowledgement, m_script.ackDelay);
        m_heldAcknowledgement.reset();
    }
    reached(HostedStreamMoment::After::finish);
    if (m_script.finalMoment == HostedStreamScript::Final::afterFinish)
        sendFinal();
}

void HostedStreamSession::authorize(const QJsonObject &message)
{
    const QByteArray token = message.value(QStringLiteral("accessToken")).toString().toLatin1();
    // Unlike the scripted error, this one leaves m_scriptEnded alone, and the session carries on.
    if (m_broker.access(token) != HostedBroker::Access::valid) {
        QJsonObject error = event(QStringLiteral("error"));
        error.insert(QStringLiteral("code"), QStringLiteral("UNAUTHORIZED"));
        queueEvent(error);
        return;
    }
    if (m_script.renewal == HostedStreamScript::Renewal::unanswered)
        return;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QJsonObject authorized = event(QStringLiteral("session.authorized"));
    authorized.insert(QStringLiteral("expiresAt"), m_script.renewal == HostedStreamScript::Renewal::pastExpiry
                                                       ? now - 60
                                                       : now + qint64(m_broker.knobs.tokenLifetime.count()));
    // Apart from the ordered events: audio keeps being acknowledged while a renewal is late.
    QTimer::singleShot(m_script.renewalDelay, this, [this, authorized] {
        // queue() would have made this check; the timer goes around it, and the script may end
        // during the delay.
        if (!m_scriptEnded)
            sendEvent(authorized);
    });
}

void HostedStreamSession::acknowledge()
{
    qint64 bytes = m_unacknowledged;
    // With a limit of 100000, 96000 already acknowledged and 9600 waiting, this gives 4000; the
    // other 5600 stay unacknowledged. At the limit the result is 0 and no event is made.
    if (m_script.acknowledgeUpTo)
        bytes = std::min(bytes, std::max<qint64>(*m_script.acknowledgeUpTo - m_acknowledgementsMade, 0));
    if (bytes <= 0)
        return;
    // Counts acknowledgements as they are made. The record's acknowledgedBytes moves when they are
    // sent, so a delayed one leaves its bytes in flight.
    m_acknowledgementsMade += bytes;
    m_unacknowledged -= bytes;
    m_unacknowledgedFrames = 0;
    QJsonObject accepted = event(QStringLiteral("audio.accepted"));
    accepted.insert(QStringLiteral("totalBytes"), m_acknowledgementsMade);
    accepted.insert(QStringLiteral("bytes"), m_script.ackZeroBytes ? 0 : bytes);
    // Batches of 4800 bytes make totals of 4800 and 9600. The first is held, the second is queued,
    // and the held one follows it, so the client sees 9600 and then 4800.
    if (m_script.acksOutOfOrder && m_acknowledgementCount++ == 0) {
        m_heldAcknowledgement = accepted;
        return;
    }
    queueEvent(accepted, m_script.ackDelay);
    if (m_heldAcknowledgement) {
        queueEvent(*m_heldAcknowledgement, m_script.ackDelay);
        m_heldAcknowledgement.reset();
    }
}

// Extras for the same moment are queued in a fixed order: strays, unsolicited authorization,
// error, abort.
void HostedStreamSession::reached(HostedStreamMoment::After after, int frames)
{
    const auto now = [&](const HostedStreamMoment &moment) {
        // Frame numbers matter for audio alone. The other moments are reached with 0 while a
        // script's frames defaults to 1, so comparing them there would match nothing.
        return moment.after == after && (after != HostedStreamMoment::After::audio || moment.frames == frames);
    };
    for (const HostedStreamScript::Stray &stray : std::as_const(m_script.strays)) {
        if (now(stray.at))
            queue([this, kind = stray.kind] { sendStray(kind); });
    }
    if (m_script.unsolicitedAuthorized && now(*m_script.unsolicitedAuthorized)) {
        QJsonObject authorized = event(QStringLiteral("session.authorized"));
        authorized.insert(QStringLiteral("expiresAt"),
                          QDateTime::currentSecsSinceEpoch() + qint64(m_broker.knobs.tokenLifetime.count()));
        queueEvent(authorized);
    }
    const bool error = m_script.error && now(m_script.error->at);
    if (error) {
        QJsonObject failure = event(QStringLiteral("error"));
        failure.insert(QStringLiteral("code"), m_script.error->code);
        queueEvent(failure);
    }
    const bool abort = m_script.abortAt && now(*m_script.abortAt);
    if (abort)
        queue([this] {
            // What went out before still reaches the client.
            m_socket->flush();
            m_socket->abort();
        });
    // Set after both are queued, since queue() refuses entries from then on; an error and an abort
    // at the same moment thus both happen.
    if (error || abort)
        m_scriptEnded = true;
}

void HostedStreamSession::sendSegments(int afterFrames)
{
    for (const HostedStreamScript::Segment &segment : std::as_const(m_script.segments)) {
        // An exact match sends a segment once, because the frame count rises by one per call; 0
        // comes from started().
        if (segment.afterFrames != afterFrames)
            continue;
        QJsonObject update = event(segment.type);
        update.insert(QStringLiteral("segment"),
                      QJsonObject{{QStringLiteral("id"), segment.id}, {QStringLiteral("text"), segment.text}});
        queueEvent(update);
    }
}

void HostedStreamSession::sendFinal()
{
    QJsonObject final = event(QStringLiteral("final"));
    final.insert(QStringLiteral("transcript"),
                 QJsonObject{{QStringLiteral("sessionId"), m_script.finalSessionId.isEmpty() ? m_record.sessionId : m_script.finalSessionId},
                             {QStringLiteral("text"), m_script.finalText}});
    // If neither the script nor session.start has an id, this is Undefined and the member is left
    // out. An id that is not a string passes through without a change of case.
    QJsonValue recordingId = m_script.finalRecordingId ? QJsonValue(*m_script.finalRecordingId) : m_start.value(QStringLiteral("recordingId"));
    if (recordingId.isString() && m_script.finalRecordingIdCase == HostedStreamScript::LetterCase::upper)
        recordingId = recordingId.toString().toUpper();
    else if (recordingId.isString() && m_script.finalRecordingIdCase == HostedStreamScript::LetterCase::lower)
        recordingId = recordingId.toString().toLower();
    final.insert(QStringLiteral("recordingId"), recordingId);
    queueEvent(final);
    // Called as the final is made, which can be before it is sent if delayed events stand ahead of
    // it.
    if (m_onFinal)
        m_onFinal(m_start);
}

QJsonObject HostedStreamSession::event(const QString &type) const
{
    return QJsonObject{{QStringLiteral("type"), type}, {QStringLiteral("sessionId"), m_record.sessionId}};
}

void HostedStreamSession::queue(std::function<void()> send, std::chrono::milliseconds delay)
{
    if (m_scriptEnded)
        return;
    auto due = std::chrono::steady_clock::now() + delay;
    // Keeps the order when delays differ: with an acknowledgement due at 200 ms, an event made at
    // 50 ms without a delay also becomes due at 200. Delays do not add up; a second
    // acknowledgement made at 10 ms is due at 210.
    if (!m_outbox.isEmpty())
        due = std::max(due, m_outbox.last().due);
    m_outbox.append({due, std::move(send)});
    // With nothing waiting ahead and no delay, the entry is sent within this call.
    flush();
}

void HostedStreamSession::queueEvent(const QJsonObject &event, std::chrono::milliseconds delay)
{
    queue([this, event] { sendEvent(event); }, delay);
}

void HostedStreamSession::flush()
{
    // The closed flag is read again on each round, because an entry may abort the connection.
    while (!m_outbox.isEmpty() && !m_record.closed && m_outbox.first().due <= std::chrono::steady_clock::now())
        m_outbox.takeFirst().send();
    if (m_outbox.isEmpty() || m_record.closed)
        return;
    // Rounded up: 2.3 ms becomes 3. Rounding down would wake the timer before the entry is due and
    // set it again for 0 ms.
    m_outboxTimer.start(std::chrono::ceil<std::chrono::milliseconds>(m_outbox.first().due - std::chrono::steady_clock::now()));
}

void HostedStreamSession::sendEvent(QJsonObject event)
{
    // Numbered on sending, not on making, so a late renewal takes the number of its real place.
    // After a list of 5, 6, 9 the fourth event gets 9 + (3 - 3 + 1) = 10. Strays are sent without
    // passing here and use up no number.
    if (!m_script.sequence.isEmpty()) {
        const qsizetype listed = m_script.sequence.size();
        event.insert(QStringLiteral("sequence"), m_eventsSent < listed ? m_script.sequence[m_eventsSent]
                                                                       : m_script.sequence.last() + (m_eventsSent - listed + 1));
    }
    ++m_eventsSent;
    const bool acknowledgement = event.value(QStringLiteral("type")).toString() == QLatin1String("audio.accepted");
    // The maximum keeps the count from falling when acknowledgements go out in reverse, 9600
    // before 4800.
    if (acknowledgement)
        m_record.acknowledgedBytes = std::max(m_record.acknowledgedBytes, event.value(QStringLiteral("totalBytes")).toInteger());
    m_socket->sendTextMessage(hostedStreamSessionCompact(event));
    if (acknowledgement)
        m_record.acknowledgementTimes.append(std::chrono::steady_clock::now());
}

void HostedStreamSession::sendStray(HostedStreamScript::StrayKind kind)
{
    switch (kind) {
    case HostedStreamScript::StrayKind::binary:
        m_socket->sendBinaryMessage(QByteArray(16, '\0'));
        break;
    case HostedStreamScript::StrayKind::oversizedText: {
        // A well-formed partial, one byte over the largest event.
        QJsonObject update = event(QStringLiteral("partial"));
        update.insert(QStringLiteral("segment"), QJsonObject{{QStringLiteral("id"), QStringLiteral("oversized")},
                                                             {QStringLiteral("text"), QString()}});
        // Measured with an empty text; each x then adds one byte and needs no escaping. If the
        // empty event took 100 bytes, the padding would be 1048477, for 1048577 in all.
        const qsizetype padding = largestEventBytes + 1 - hostedStreamSessionCompact(update).toUtf8().size();
        update.insert(QStringLiteral("segment"), QJsonObject{{QStringLiteral("id"), QStringLiteral("oversized")},
                                                             {QStringLiteral("text"), QString(padding, QLatin1Char('x'))}});
        m_socket->sendTextMessage(hostedStreamSessionCompact(update));
        break;
    }
    case HostedStreamScript::StrayKind::notJson:
        m_socket->sendTextMessage(QStringLiteral("this is no JSON"));
        break;
    case HostedStreamScript::StrayKind::jsonArray:
        // The element is an ordinary partial event; the array around it is what makes the frame
        // stray.
        m_socket->sendTextMessage(QString::fromUtf8(QJsonDocument(QJsonArray{event(QStringLiteral("partial"))}).toJson(QJsonDocument::Compact)));
        break;
    }
}

qint64 HostedStreamSession::window() const
{
    // Frames that arrive before session.ready has gone out are measured against the default.
    if (!m_readySent || !m_script.window.isDouble())
        return defaultWindow;
    const double given = m_script.window.toDouble();
    const auto window = qint64(given);
    // The round trip through qint64 catches fractions: 48000.5 becomes 48000 and differs. Both
    // bounds are allowed; a value outside them is not clamped, so 200000 gives 96000 rather than
    // 192000.
    if (double(window) != given || window < smallestWindow || window > largestWindow)
        return defaultWindow;
    return window;
}
