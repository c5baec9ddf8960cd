// SPDX-License-Identifier: GPL-3.0-or-later
#include "Exchange.h"

#include <tests/doubles/hosted/HostedDouble.h>
#include <tests/support/EventLoop.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/TestCertificates.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QSslSocket>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

using namespace std::chrono_literals;

namespace hosted_stream_test {

// A WebSocket client as a test writes it: it trusts the test authority, sends what it is told and
// keeps every frame it receives.
class StreamClient {
public:
    // For a text frame, bytes holds the message as UTF-8; for a binary frame, the payload as
    // received.
    struct Frame {
        bool text = false;
        QByteArray bytes;
    };

    // The handlers are connected before open(), so no early frame is missed. open() returns before
    // the handshake is done, so a test must wait for connected() before it sends.
    StreamClient(const QString &url, const QByteArray &token)
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificate(TestCertificates::shared().authority);
        m_socket.setSslConfiguration(tls);
        // Each text message goes to frames, but only one that parses as a JSON object also goes to
        // events. A JSON array or broken JSON therefore shows up in frames alone.
        QObject::connect(&m_socket, &QWebSocket::textMessageReceived, &m_socket, [this](const QString &text) {
            frames.append({true, text.toUtf8()});
            const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
            if (document.isObject())
                events.append(document.object());
        });
        QObject::connect(&m_socket, &QWebSocket::binaryMessageReceived, &m_socket,
                         [this](const QByteArray &bytes) { frames.append({false, bytes}); });
        // Never reset, so each later wait on this client ends at once instead of running to its
        // limit.
        QObject::connect(&m_socket, &QWebSocket::disconnected, &m_socket, [this] { disconnected = true; });
        QNetworkRequest request{QUrl(url)};
        // An empty token leaves the header out altogether.
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token);
        m_socket.open(request);
    }

    // The wait ends on either outcome, and the second check turns a connection that dropped into
    // false.
    bool connected()
    {
        return runUntil([this] { return m_socket.state() == QAbstractSocket::ConnectedState || disconnected; })
               && !disconnected;
    }
    void send(const QJsonObject &message) { m_socket.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact))); }
    // The content is a constant filler, as the tests look only at frame sizes and counts.
    void sendAudio(qsizetype bytes) { m_socket.sendBinaryMessage(QByteArray(bytes, '\x01')); }
    // The extras go in first, so the fixed members below replace any of the same name. Without
    // withProtocol the message carries neither wireVersion nor capabilities, as from a client that
    // doesn't negotiate.
    void start(const QString &sessionId, bool withProtocol = true, const QJsonObject &extras = {})
    {
        QJsonObject start = extras;
        start.insert(QStringLiteral("type"), QStringLiteral("session.start"));
        start.insert(QStringLiteral("sessionId"), sessionId);
        start.insert(QStringLiteral("language"), QStringLiteral("en"));
        if (withProtocol) {
            start.insert(QStringLiteral("wireVersion"), QStringLiteral("1.0"));
            start.insert(QStringLiteral("capabilities"), QJsonArray{QStringLiteral("version-negotiation"), QStringLiteral("pcm-s16le-24000-mono"),
                                                                    QStringLiteral("audio-ack"), QStringLiteral("session-authorize")});
        }
        send(start);
    }
    // Ends the audio but leaves the socket open, which is what lets the final still arrive.
    void finishInput() { send({{QStringLiteral("type"), QStringLiteral("input.finish")}}); }
    void close() { m_socket.close(QWebSocketProtocol::CloseCodeNormal); }

    // The events of this type received so far.
    QList<QJsonObject> received(const QString &type) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject &event : events) {
            if (event.value(QStringLiteral("type")).toString() == type)
                found.append(event);
        }
        return found;
    }
    // The count covers everything since the connection opened, not since this call: to wait for a
    // third acknowledgement, pass 3. The check is repeated after the wait because a disconnect
    // also ends it, and events that came before the disconnect still count.
    bool waitFor(const QString &type, qsizetype count = 1)
    {
        return runUntil([&] { return received(type).size() >= count || disconnected; }) && received(type).size() >= count;
    }

    QList<Frame> frames;
    QList<QJsonObject> events;
    bool disconnected = false;

private:
    // Declared last and so destroyed first, while the lists and the flag its handlers write to
    // still exist.
    QWebSocket m_socket;
};

// One event in short: its "sequence", its type and what matters of it.
QString described(const QJsonObject &event)
{
    const QString type = event.value(QStringLiteral("type")).toString();
    // The prefix depends on presence, not value: a sequence of 0 gives "#0 " and a missing one
    // gives nothing.
    QString line = event.contains(QStringLiteral("sequence"))
                       ? QStringLiteral("#%1 ").arg(event.value(QStringLiteral("sequence")).toInteger())
                       : QString();
    line += type;
    // QJsonDocument writes only arrays and objects, so the value is wrapped in an array and the
    // brackets are cut off again: 96000 becomes [96000], then 96000. Strings keep their quotes, so
    // "7" and 7 stay distinct, and an absent member reads as a dash.
    const auto member = [&](const QString &name) {
        return event.contains(name) ? QString::fromUtf8(QJsonDocument(QJsonArray{event.value(name)}).toJson(QJsonDocument::Compact)).mid(1).chopped(1)
                                    : QStringLiteral("-");
    };
    // A type without a branch here, such as session.authorized, is described by its name alone.
    if (type == QLatin1String("session.ready"))
        line += QStringLiteral(" window=%1 cap=%2 wire=%3").arg(member(QStringLiteral("maxInFlightAudioBytes")), member(QStringLiteral("maxAudioDurationMs")), member(QStringLiteral("wireVersion")));
    else if (type == QLatin1String("audio.accepted"))
        line += QStringLiteral(" %1 %2").arg(member(QStringLiteral("totalBytes")), member(QStringLiteral("bytes")));
    else if (type == QLatin1String("partial") || type == QLatin1String("committed"))
        line += QStringLiteral(" %1").arg(member(QStringLiteral("segment")));
    else if (type == QLatin1String("final"))
        line += QStringLiteral(" %1 %2").arg(member(QStringLiteral("transcript")), member(QStringLiteral("recordingId")));
    else if (type == QLatin1String("error"))
        line += QStringLiteral(" %1").arg(member(QStringLiteral("code")));
    return line;
}

QStringList described(const QList<QJsonObject> &events)
{
    QStringList lines;
    for (const QJsonObject &event : events)
        lines.append(described(event));
    return lines;
}

// An upgrade request for the stream written by hand, and everything the double answers before
// it closes the connection.
QByteArray rawUpgrade(const HostedDouble &hosted, const QByteArray &authorization)
{
    // A bare TLS socket, because the test needs the exact bytes of the refusal, which QWebSocket
    // doesn't hand out.
    QSslSocket socket;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificate(TestCertificates::shared().authority);
    socket.setSslConfiguration(tls);
    const QUrl origin(hosted.origin());
    // Returns before the handshake is done. What is written below is queued and sent once the
    // connection is encrypted.
    socket.connectToHostEncrypted(origin.host(), quint16(origin.port()));
    QByteArray request = "GET /api/v1/transcription/stream HTTP/1.1\r\nHost: " + origin.authority().toLatin1()
                         + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                           "Sec-WebSocket-Version: 13\r\n";
    if (!authorization.isEmpty())
        request += "Authorization: " + authorization + "\r\n";
    // The added line break makes the blank line that ends the headers; without it the request
    // would stay incomplete.
    socket.write(request + "\r\n");
    QByteArray answer;
    // The predicate also collects the bytes on each pass. It ends only when the connection closes,
    // so an accepted upgrade, which stays open, would fail the expectation below.
    const bool closed = runUntil([&] {
        answer += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    });
    EXPECT_TRUE(closed) << answer.toStdString();
    return answer + socket.readAll();
}

// The expected lines in KnobsShapeTheEventsOfASession spell this id out, so a change here has to
// be made there too.
const QString sessionId = QStringLiteral("capture-1");

// Each test gets a fresh fixture and with it a fresh double, so the counts of sessions and
// upgrades start at zero.
class HostedStreamTest : public ::testing::Test {
protected:
    // A whole session as a careful client runs it: session.start, each audio frame sent once the
    // one before is acknowledged, input.finish, the final, and a normal close.
    void runWholeSession(const QString &url)
    {
        StreamClient client(url, hosted.broker.grantAccessToken());
        ASSERT_TRUE(client.connected());
        client.start(sessionId);
        ASSERT_TRUE(client.waitFor(QStringLiteral("session.ready")));
        // Taking the first event also checks the order: an event sent ahead of session.ready would
        // fail the checks that follow.
        const QJsonObject ready = client.events.first();
        EXPECT_EQ(ready.value(QStringLiteral("sessionId")).toString(), sessionId);
        EXPECT_EQ(ready.value(QStringLiteral("format")).toObject(),
                  (QJsonObject{{QStringLiteral("encoding"), QStringLiteral("pcm_s16le")},
                               {QStringLiteral("sampleRateHz"), 24000},
                               {QStringLiteral("channels"), 1}}));
        // Two seconds of audio in this format: 24,000 samples of two bytes make 48,000 bytes a
        // second.
        EXPECT_EQ(ready.value(QStringLiteral("maxInFlightAudioBytes")).toInteger(), 96000);
        EXPECT_FALSE(ready.contains(QStringLiteral("maxAudioDurationMs")));
        EXPECT_EQ(ready.value(QStringLiteral("wireVersion")).toString(), QStringLiteral("1.0"));
        EXPECT_TRUE(ready.value(QStringLiteral("capabilities")).toArray().contains(QStringLiteral("audio-ack")));
        // Waiting for the acknowledgement numbered frame keeps at most 24,000 bytes in flight, a
        // quarter of the window. The running total goes 24000, 48000, 72000, while bytes stays at
        // 24000 for the single frame.
        for (int frame = 1; frame <= 3; ++frame) {
            client.sendAudio(24000);
            ASSERT_TRUE(client.waitFor(QStringLiteral("audio.accepted"), frame));
            const QJsonObject accepted = client.received(QStringLiteral("audio.accepted")).last();
            EXPECT_EQ(accepted.value(QStringLiteral("totalBytes")).toInteger(), 24000 * frame);
            EXPECT_EQ(accepted.value(QStringLiteral("bytes")).toInteger(), 24000);
            EXPECT_EQ(accepted.value(QStringLiteral("sessionId")).toString(), sessionId);
        }
        client.finishInput();
        ASSERT_TRUE(client.waitFor(QStringLiteral("final")));
        const QJsonObject transcript = client.received(QStringLiteral("final")).first().value(QStringLiteral("transcript")).toObject();
        EXPECT_EQ(transcript.value(QStringLiteral("text")).toString(), hosted.stream.script.finalText);
        EXPECT_EQ(transcript.value(QStringLiteral("sessionId")).toString(), sessionId);
        client.close();
        // The client's close reaches the double later, through the event loop. The record's close
        // code can be checked only once the session has ended there.
        ASSERT_TRUE(runUntil([&] { return hosted.stream.openSessions() == 0; }));

        ASSERT_EQ(hosted.stream.sessions().size(), 1u);
        const HostedStreamRecord &record = hosted.stream.sessions().front();
        EXPECT_EQ(record.sessionId, sessionId);
        // Five frames in order of arrival: index 0 is session.start, 1 to 3 are the audio and 4 is
        // input.finish. The indexes used below depend on this.
        EXPECT_EQ(record.kinds(), (QStringList{QStringLiteral("session.start"), QStringLiteral("<binary>"), QStringLiteral("<binary>"),
                                               QStringLiteral("<binary>"), QStringLiteral("input.finish")}));
        EXPECT_EQ(record.frames[1].size, 24000);
        EXPECT_TRUE(record.frames[0].time <= record.frames[1].time && record.frames[3].time <= record.frames[4].time);
        EXPECT_TRUE(record.breaches.isEmpty());
        EXPECT_EQ(record.count(QStringLiteral("input.finish")), 1);
        EXPECT_EQ(record.audioBytes, 72000);
        // Equal to audioBytes, three times 24,000, so nothing was left unacknowledged at the
        // close.
        EXPECT_EQ(record.acknowledgedBytes, 72000);
        // 1000 is the WebSocket code for a normal closure, the one StreamClient::close() sends.
        EXPECT_EQ(record.closeCode, 1000);
        // The recorded header names are looked up in lower case, although the client sends
        // "Authorization".
        EXPECT_TRUE(record.upgrade.headers.value("authorization").startsWith("Bearer "));
    }

    HostedDouble hosted{TestCertificates::shared().serverConfiguration, HostedDouble::Options{0, true}};
};

TEST_F(HostedStreamTest, AWholeSessionOverTlsIsAnsweredAndRecorded)
{
    ASSERT_TRUE(hosted.streamUrl().startsWith(QStringLiteral("wss://127.0.0.1:")));
    runWholeSession(hosted.streamUrl());
    EXPECT_TRUE(hosted.stream.sessions().front().upgrade.tls);
    // The upgrade is itself a GET, so the HTTP server counts it once like any other request.
    EXPECT_EQ(hosted.server().count("GET", "/api/v1/transcription/stream"), 1);
}

TEST_F(HostedStreamTest, TheSameSessionRunsOverThePlainListener)
{
    // The port is taken from plainApiBase(), which shows that plain HTTP and the plain stream
    // share one listener.
    EXPECT_EQ(hosted.plainStreamUrl(), QStringLiteral("ws://127.0.0.1:%1/api/v1/transcription/stream").arg(QUrl(hosted.plainApiBase()).port()));
    runWholeSession(hosted.plainStreamUrl());
    EXPECT_FALSE(hosted.stream.sessions().front().upgrade.tls);
}

TEST_F(HostedStreamTest, UpgradesWithoutAValidBearerTokenOrWithARefusingKnobAreNeverUpgraded)
{
    // The order matters: this token is granted before the expiry and the valid one after it.
    // Granted earlier, the valid token would have expired as well.
    const QByteArray expired = hosted.broker.grantAccessToken();
    hosted.broker.expireAccessTokens();
    const QByteArray valid = hosted.broker.grantAccessToken();
    struct Case {
        const char *name;
        QByteArray authorization;
        HostedStreamScript::Upgrade knob;
        int status;
    };
    // Each case pairs a header with a knob and the status expected. In the last one both reasons
    // to refuse hold, and the 503 shows that the refusal knob decides ahead of the missing token's
    // 401.
    const QList<Case> cases{
        {"no Authorization header", {}, HostedStreamScript::Upgrade::accept, 401},
        {"not a Bearer header", "Basic " + valid, HostedStreamScript::Upgrade::accept, 401},
        {"a token never issued", "Bearer never-issued", HostedStreamScript::Upgrade::accept, 401},
        {"an expired token", "Bearer " + expired, HostedStreamScript::Upgrade::accept, 401},
        {"a valid token, the 401 knob", "Bearer " + valid, HostedStreamScript::Upgrade::unauthorized, 401},
        {"a valid token, the 302 knob", "Bearer " + valid, HostedStreamScript::Upgrade::redirect, 302},
        {"a valid token, the refusal knob at 426", "Bearer " + valid, HostedStreamScript::Upgrade::refused, 426},
        {"no Authorization header, the refusal knob at 503", {}, HostedStreamScript::Upgrade::refused, 503},
    };
    for (const Case &refused : cases) {
        SCOPED_TRACE(refused.name);
        hosted.stream.script.upgrade = refused.knob;
        hosted.stream.script.refusalStatus = refused.status;
        const QByteArray answer = rawUpgrade(hosted, refused.authorization);
        // The space after the number makes sure the whole status code is matched.
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 " + QByteArray::number(refused.status) + ' ')) << answer.toStdString();
        // One status line means one response, with no second one sent before the close.
        EXPECT_EQ(answer.count("HTTP/1.1 "), 1) << answer.toStdString();
        // This header is what completes a WebSocket handshake, so a refusal must not carry it. The
        // answer is lowered first because header names ignore case.
        EXPECT_FALSE(answer.toLower().contains("sec-websocket-accept")) << answer.toStdString();
        EXPECT_EQ(hosted.stream.upgrades().last().status, refused.status);
        // The redirect stays on the double's own origin, and the answer ends with the blank line
        // after its headers.
        if (refused.status == 302) {
            EXPECT_TRUE(answer.contains("\r\nLocation: " + hosted.origin().toLatin1() + '/')) << answer.toStdString();
            EXPECT_TRUE(answer.endsWith("\r\n\r\n")) << "no body: " << answer.toStdString();
        }
    }
    // Refused upgrades are recorded too, one for each case, but none of them opens a session.
    EXPECT_EQ(hosted.stream.upgrades().size(), cases.size());
    EXPECT_TRUE(hosted.stream.sessions().empty());
}

TEST_F(HostedStreamTest, AClientThatIgnoresTheAcknowledgementsBreachesTheWindow)
{
    // With nothing acknowledged, each frame sent adds to the bytes in flight and none are ever
    // taken off.
    hosted.stream.script.acknowledgeUpTo = 0;
    StreamClient client(hosted.streamUrl(), hosted.broker.grantAccessToken());
    ASSERT_TRUE(client.connected());
    client.start(sessionId);
    ASSERT_TRUE(client.waitFor(QStringLiteral("session.ready")));
    // In flight goes 24000, 48000, 72000, 96000, 120000. The fourth frame fills the window exactly
    // and is no breach; only the fifth goes over it.
    for (int frame = 0; frame < 5; ++frame)
        client.sendAudio(24000);
    // No acknowledgement will come to wait for, so the test watches the double's own byte count.
    // The session.ready received above means the session already exists.
    ASSERT_TRUE(runUntil([&] { return hosted.stream.sessions().front().audioBytes == 120000; }));
    const HostedStreamRecord &record = hosted.stream.sessions().front();
    ASSERT_EQ(record.breaches.size(), 1);
    // The fifth audio frame, which is also index 5 among the recorded frames, as session.start
    // takes index 0.
    EXPECT_EQ(record.breaches[0].frame, 5);
    EXPECT_EQ(record.breaches[0].inFlight, 120000);
    EXPECT_EQ(record.breaches[0].window, 96000);
    EXPECT_TRUE(client.received(QStringLiteral("audio.accepted")).isEmpty());
}

// The stream is opened first and finished last, with the HTTP requests in between, so they're
// answered while a session is live and the session must outlast them.
TEST_F(HostedStreamTest, HttpRoutesOnTheSameListenerAnswerWhileAStreamIsOpen)
{
    StreamClient client(hosted.streamUrl(), hosted.broker.grantAccessToken());
    ASSERT_TRUE(client.connected());
    client.start(sessionId);
    ASSERT_TRUE(client.waitFor(QStringLiteral("session.ready")));

    FakeScheduler scheduler;
    HttpClient http(scheduler);
    // Takes a full URL because the two routes have different bases: version lies under apiBase(),
    // the token route directly under origin(). Neither request carries a bearer token.
    const auto send = [&](const QByteArray &method, const QString &url, const QByteArray &body) {
        HttpRequest request;
        request.method = method;
        request.url = QUrl(url);
        request.body = body;
        if (!body.isEmpty())
            request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
        request.extraCertificateAuthorities = {TestCertificates::shared().authority};
        SharedTask<HttpReply> task(http.send(std::move(request)));
        return Exchange::of(task);
    };
    const Exchange version = send("GET", hosted.apiBase() + QStringLiteral("version"), {});
    EXPECT_EQ(version.status(), 200);
    EXPECT_EQ(version.json().value(QStringLiteral("wireVersion")).toString(), QStringLiteral("1.0"));
    // A refresh token the broker doesn't know brings the OAuth error invalid_grant with status
    // 400, so the route really processes the form.
    const Exchange token = send("POST", hosted.origin() + QStringLiteral("/token"),
                                "grant_type=refresh_token&client_id=quorvantis&refresh_token=unknown");
    EXPECT_EQ(token.status(), 400);
    EXPECT_EQ(token.json().value(QStringLiteral("error")).toString(), QStringLiteral("invalid_grant"));

    client.sendAudio(4800);
    client.finishInput();
    EXPECT_TRUE(client.waitFor(QStringLiteral("final")));
    // The final doesn't end the session; it stays open until one side closes, and this client
    // hasn't.
    EXPECT_EQ(hosted.stream.openSessions(), 1);
}

// What a client sees of a session of three 4,800-byte frames and input.finish, sent at once,
// under each knob.
TEST_F(HostedStreamTest, KnobsShapeTheEventsOfASession)
{
    using Script = HostedStreamScript;
    using After = HostedStreamMoment::After;
    // The expected lines are in the form described() writes: the wire version in quotes as a JSON
    // string, and a dash for the cap, which isn't sent by default.
    const QString ready = QStringLiteral("session.ready window=96000 cap=- wire=\"1.0\"");
    // The transcript's members stand in alphabetical order, as QJsonObject writes them. The
    // closing dash stands for the absent recordingId.
    const QString final = QStringLiteral("final {\"sessionId\":\"capture-1\",\"text\":\"Transcribed by the hosted double.\"} -");
    const QStringList acknowledged{QStringLiteral("audio.accepted 4800 4800"), QStringLiteral("audio.accepted 9600 4800"),
                                   QStringLiteral("audio.accepted 14400 4800")};
    // The knob alters a default script, and expected lists every event the client should see, in
    // order. The last two members change the session.start it sends.
    struct Case {
        const char *name;
        std::function<void(Script &)> knob;
        QStringList expected;
        bool startWithProtocol = true;
        QJsonObject startExtras = {};
    };
    // Makes the session a retry: the session id doubles as the attempt id, and the final is
    // expected to echo the recordingId.
    const QJsonObject retryStart{{QStringLiteral("recordingId"), QStringLiteral("4f1c2b7e-0d3a-4e5b-9c6d-7a8b9c0d1e2f")},
                                {QStringLiteral("retryAttemptId"), sessionId}};
    const QString finalText = QStringLiteral("final {\"sessionId\":\"capture-1\",\"text\":\"Transcribed by the hosted double.\"} ");
    // Some values follow from the three frames: batches of two give 9600, then the 4800 left over,
    // and a limit of 4800 lets only the first acknowledgement through. The sequence {0, 1, 1} runs
    // out after three events, and numbering goes on from its last value with 2 and 3.
    const QList<Case> cases{
        {"defaults", [](Script &) {}, QStringList{ready} + acknowledged + QStringList{final}},
        {"no protocol asked for", [](Script &) {}, QStringList{QStringLiteral("session.ready window=96000 cap=- wire=-")} + acknowledged + QStringList{final}, false},
        {"protocol always", [](Script &script) { script.metadata = Script::Metadata::always; }, QStringList{ready} + acknowledged + QStringList{final}, false},
        {"protocol never", [](Script &script) { script.metadata = Script::Metadata::never; }, QStringList{QStringLiteral("session.ready window=96000 cap=- wire=-")} + acknowledged + QStringList{final}},
        {"ready twice", [](Script &script) { script.readyCount = 2; }, QStringList{ready, ready} + acknowledged + QStringList{final}},
        {"ready missing", [](Script &script) { script.readyCount = 0; }, acknowledged + QStringList{final}},
        {"window and cap", [](Script &script) {
             // Neither value is the number a client expects. Both must arrive as they were set,
             // the window as a string and the cap as a boolean.
             script.window = QStringLiteral("lots");
             script.audioDurationMs = true;
         }, QStringList{QStringLiteral("session.ready window=\"lots\" cap=true wire=\"1.0\"")} + acknowledged + QStringList{final}},
        {"no window", [](Script &script) { script.window = QJsonValue(QJsonValue::Undefined); }, QStringList{QStringLiteral("session.ready window=- cap=- wire=\"1.0\"")} + acknowledged + QStringList{final}},
        {"batched", [](Script &script) { script.ackBatch = 2; }, {ready, QStringLiteral("audio.accepted 9600 9600"), QStringLiteral("audio.accepted 14400 4800"), final}},
        {"out of order", [](Script &script) { script.acksOutOfOrder = true; }, {ready, acknowledged[1], acknowledged[0], acknowledged[2], final}},
        {"zero bytes", [](Script &script) { script.ackZeroBytes = true; }, {ready, QStringLiteral("audio.accepted 4800 0"), QStringLiteral("audio.accepted 9600 0"), QStringLiteral("audio.accepted 14400 0"), final}},
        {"withheld after the first", [](Script &script) { script.acknowledgeUpTo = 4800; }, {ready, acknowledged[0], final}},
        {"withheld", [](Script &script) { script.acknowledgeUpTo = 0; }, {ready, final}},
        {"segments", [](Script &script) {
             // The last number places the segment: the partial follows the first acknowledgement
             // and the committed text the second.
             script.segments = {{QStringLiteral("partial"), QStringLiteral("s1"), QStringLiteral("hel"), 1},
                                {QStringLiteral("committed"), QStringLiteral("s1"), QStringLiteral("hello"), 2}};
         }, {ready, acknowledged[0], QStringLiteral("partial {\"id\":\"s1\",\"text\":\"hel\"}"), acknowledged[1],
             QStringLiteral("committed {\"id\":\"s1\",\"text\":\"hello\"}"), acknowledged[2], final}},
        {"final early", [](Script &script) { script.finalMoment = Script::Final::early; }, QStringList{ready, final} + acknowledged},
        {"final for another session, spaced", [](Script &script) {
             // Changes only the sessionId inside the transcript. The event's own sessionId stays
             // that of the session, as the loop at the end of the test checks.
             script.finalSessionId = QStringLiteral("capture-2");
             script.finalText = QStringLiteral("  spaced  ");
             script.finalRecordingId = QStringLiteral("AB");
         }, QStringList{ready} + acknowledged + QStringList{QStringLiteral("final {\"sessionId\":\"capture-2\",\"text\":\"  spaced  \"} \"AB\"")}},
        {"error by number mid-audio", [](Script &script) { script.error = Script::Error{7, {After::audio, 2}}; }, {ready, acknowledged[0], acknowledged[1], QStringLiteral("error 7")}},
        {"error in lower case after finish", [](Script &script) { script.error = Script::Error{QStringLiteral("no_speech"), {After::finish}}; }, QStringList{ready} + acknowledged + QStringList{QStringLiteral("error \"no_speech\"")}},
        {"error instead of ready", [](Script &script) { script.error = Script::Error{QStringLiteral("STREAM_QUOTA"), {After::start}}; }, {QStringLiteral("error \"STREAM_QUOTA\"")}},
        {"unsolicited authorization", [](Script &script) { script.unsolicitedAuthorized = HostedStreamMoment{After::ready}; }, QStringList{ready, QStringLiteral("session.authorized")} + acknowledged + QStringList{final}},
        {"sequence with a repeat", [](Script &script) { script.sequence = {0, 1, 1}; }, {QStringLiteral("#0 ") + ready, QStringLiteral("#1 ") + acknowledged[0], QStringLiteral("#1 ") + acknowledged[1], QStringLiteral("#2 ") + acknowledged[2], QStringLiteral("#3 ") + final}},
        {"retry id echoed", [](Script &) {}, QStringList{ready} + acknowledged + QStringList{finalText + QStringLiteral("\"4f1c2b7e-0d3a-4e5b-9c6d-7a8b9c0d1e2f\"")}, true, retryStart},
        {"retry id in upper case", [](Script &script) { script.finalRecordingIdCase = Script::LetterCase::upper; },
         QStringList{ready} + acknowledged + QStringList{finalText + QStringLiteral("\"4F1C2B7E-0D3A-4E5B-9C6D-7A8B9C0D1E2F\"")}, true, retryStart},
        {"delays keep the order", [](Script &script) {
             // The ready delay is the longer one, so acknowledgements timed from the arrival of
             // the audio alone could overtake session.ready. The expected order rules that out.
             script.readyDelay = 30ms;
             script.ackDelay = 20ms;
         }, QStringList{ready} + acknowledged + QStringList{final}},
    };
    for (const Case &knob : cases) {
        SCOPED_TRACE(knob.name);
        // Starts from the defaults for each case, so no knob carries over to the next.
        HostedStreamScript script;
        knob.knob(script);
        // Queued before the client connects, so that the session about to open runs under it.
        hosted.stream.queueScript(script);
        StreamClient client(hosted.streamUrl(), hosted.broker.grantAccessToken());
        ASSERT_TRUE(client.connected());
        client.start(sessionId, knob.startWithProtocol, knob.startExtras);
        // Sent without waiting for session.ready, so cases that never send it run the same way.
        // The 14,400 bytes in all stay well inside the 96,000 window.
        for (int frame = 0; frame < 3; ++frame)
            client.sendAudio(4800);
        client.finishInput();
        // Waits for at least the expected number of events, since an error case ends with fewer
        // than the others. On a timeout the message shows what did arrive.
        EXPECT_TRUE(runUntil([&] { return client.events.size() >= knob.expected.size(); })) << described(client.events).join(u'\n').toStdString();
        // Joined into one text, so a failure shows the two sequences whole, and an extra event
        // already received counts as a difference.
        EXPECT_EQ(described(client.events).join(u'\n').toStdString(), knob.expected.join(u'\n').toStdString());
        for (const QJsonObject &event : std::as_const(client.events))
            EXPECT_EQ(event.value(QStringLiteral("sessionId")).toString(), sessionId);
    }
}

TEST_F(HostedStreamTest, RenewalsAreAnsweredForIssuedTokensAsTheScriptSays)
{
    // Set before any token is granted, because the answered case expects an expiry 600 seconds
    // away.
    hosted.broker.knobs.tokenLifetime = 600s;
    const QByteArray token = hosted.broker.grantAccessToken();
    struct Case {
        const char *name;
        HostedStreamScript::Renewal renewal;
        QByteArray renewedWith;
        QString answer;   // the type of the answer
        qint64 expiresIn; // from now, within a few seconds
    };
    // The past-expiry case expects a time sixty seconds ago, though its token is still good. The 0
    // of the last case is never compared, as the loop moves on after an error.
    const QList<Case> cases{
        {"answered", HostedStreamScript::Renewal::answered, hosted.broker.grantAccessToken(), QStringLiteral("session.authorized"), 600},
        {"past expiry", HostedStreamScript::Renewal::pastExpiry, hosted.broker.grantAccessToken(), QStringLiteral("session.authorized"), -60},
        {"a token never issued", HostedStreamScript::Renewal::answered, "never-issued", QStringLiteral("error"), 0},
    };
    for (const Case &renewal : cases) {
        SCOPED_TRACE(renewal.name);
        HostedStreamScript script;
        script.renewal = renewal.renewal;
        script.renewalDelay = 10ms;
        hosted.stream.queueScript(script);
        StreamClient client(hosted.streamUrl(), token);
        ASSERT_TRUE(client.connected());
        client.start(sessionId);
        // Sent right behind session.start without waiting for session.ready; waitFor() then picks
        // out the answer by type, whatever comes before it.
        client.send({{QStringLiteral("type"), QStringLiteral("session.authorize")}, {QStringLiteral("accessToken"), QString::fromLatin1(renewal.renewedWith)}});
        ASSERT_TRUE(client.waitFor(renewal.answer));
        const QJsonObject answer = client.received(renewal.answer).first();
        if (renewal.answer == QLatin1String("error")) {
            EXPECT_EQ(answer.value(QStringLiteral("code")).toString(), QStringLiteral("UNAUTHORIZED"));
            // An error carries no expiry to check.
            continue;
        }
        ASSERT_TRUE(answer.value(QStringLiteral("expiresAt")).isDouble());
        // The clock is read after the answer came, hence the margin: for 600, anything from 595 to
        // 605 seconds from now passes.
        EXPECT_NEAR(answer.value(QStringLiteral("expiresAt")).toDouble(), double(QDateTime::currentSecsSinceEpoch() + renewal.expiresIn), 5);
    }
}

TEST_F(HostedStreamTest, StrayFramesAndAnAbruptCloseGoOutAsScripted)
{
    using Kind = HostedStreamScript::StrayKind;
    HostedStreamScript script;
    // All four share the same moment, so they go out in the order they're appended, which the
    // frame indexes below rely on.
    for (const Kind kind : {Kind::binary, Kind::oversizedText, Kind::notJson, Kind::jsonArray})
        script.strays.append({kind, {HostedStreamMoment::After::ready}});
    // Cuts the connection after the first audio frame, so the strays have been sent and checked by
    // then.
    script.abortAt = HostedStreamMoment{HostedStreamMoment::After::audio, 1};
    hosted.stream.script = script;
    StreamClient client(hosted.streamUrl(), hosted.broker.grantAccessToken());
    ASSERT_TRUE(client.connected());
    client.start(sessionId);
    // session.ready at index 0 and the four strays after it. The test counts frames, not events,
    // since a binary frame, broken JSON and an array never become events.
    ASSERT_TRUE(runUntil([&] { return client.frames.size() == 5; }));
    EXPECT_FALSE(client.frames[1].text);
    EXPECT_EQ(client.frames[1].bytes, QByteArray(16, '\0'));
    EXPECT_TRUE(client.frames[2].text);
    // One byte more than 1 MiB: 1024 times 1024 is 1048576. It still parses as an object, so its
    // size is the only odd thing about it.
    EXPECT_EQ(client.frames[2].bytes.size(), 1048577);
    EXPECT_TRUE(QJsonDocument::fromJson(client.frames[2].bytes).isObject());
    // A null document is how QJsonDocument reports text it couldn't parse.
    EXPECT_TRUE(QJsonDocument::fromJson(client.frames[3].bytes).isNull());
    EXPECT_TRUE(QJsonDocument::fromJson(client.frames[4].bytes).isArray());

    client.sendAudio(4800);
    ASSERT_TRUE(runUntil([&] { return client.disconnected; }));
    // The two sides notice the end separately, so the double's record is read only after its own
    // session has closed too.
    ASSERT_TRUE(runUntil([&] { return hosted.stream.openSessions() == 0; }));
    // The code stays empty because the connection was dropped without a closing handshake, unlike
    // the 1000 of a whole session.
    EXPECT_FALSE(hosted.stream.sessions().front().closeCode.has_value()) << "no close frame";
    EXPECT_EQ(client.received(QStringLiteral("audio.accepted")).size(), 1);
    // The five frames from before plus one acknowledgement: the first audio frame is still
    // answered before the connection is cut.
    EXPECT_EQ(client.frames.size(), 6) << "nothing after the acknowledgement of the first frame";
}

} // namespace hosted_stream_test
