// SPDX-License-Identifier: GPL-3.0-or-later
// The session's connection against the hosted service double: the upgrade, session.start, the
// refusals before any upgrade, retry mode's protocol and the frames the session refuses.
#include "HostedStreamingDoubleFixture.h"

#include <QuorvantisProduct/model/ProductError.h>

#include <QJsonArray>

namespace {

using StreamingParts = HostedStreamingSession::Parts;
using StreamScript = HostedStreamScript;

// Several causes end in this one sentence: an untrusted certificate, a 401 for a token that still
// holds, an abrupt close, text that does not parse, and a version document that is no object. The
// sentence alone cannot tell them apart, so the tests also check upgrade counts, statuses or close
// codes.
const QString kWireInterruptedSentence =
    QStringLiteral("The hosted audio connection was interrupted. Check your connection and try again.");
// Told for a frame that arrived but cannot be an event: binary, too large, or JSON that is not an
// object. Text that fails to parse gets the interrupted sentence instead.
const QString kWireInvalidEventSentence = QStringLiteral("The hosted provider returned an invalid event.");
const QString kWireRetryRecordingID = QStringLiteral("0f1e2d3c-4b5a-4968-8776-655443322110");

QJsonArray wireCapabilities(const QStringList &extra = {})
{
    // QJsonArray compares by position, so the extras must follow the current capabilities in the
    // order the session sends them.
    return QJsonArray::fromStringList(HostedWireProtocol::current().capabilities + extra);
}

class HostedStreamingWireTest : public HostedStreamingDoubleFixture {
protected:
    // The close the double saw of stream `index` once `session` is cancelled.
    std::optional<int> closeAfterCancelling(HostedStreamingSession &session, size_t index)
    {
        session.cancel();
        // The double sees the close some time after cancel() returns, so the code is read only
        // once the stream is marked closed.
        EXPECT_TRUE(settle([&] { return hosted.stream.sessions().at(index).closed; }));
        return hosted.stream.sessions().at(index).closeCode;
    }

    // The sentence the session failed with, after its state was reported as `unavailable`.
    std::string failure(HostedStreamingSession &session)
    {
        // The outcome is awaited before the states are read, so the last state is the one that
        // came with the failure.
        const CloudOutcome<RecordingProviderResult> outcome = outcomeOf(finishing(session));
        const std::vector<LiveTranscriptionState> states = reportedStates();
        EXPECT_FALSE(states.empty());
        // EXPECT_FALSE records a failure and carries on, and ASSERT_ cannot be used in a function
        // that returns a value. This check keeps back() off an empty vector.
        if (!states.empty()) {
            EXPECT_EQ(states.back(), LiveTranscriptionState::unavailable());
        }
        return outcome.productError();
    }

    // Counts from the start of the test, not of a row, so tests with several rows compare a before
    // and an after.
    qsizetype versionRequests() { return hosted.server().count("GET", "/api/v1/version"); }
};

// Empty values are not all treated alike: an empty model leaves its key out, while an empty
// language is sent as "". The language "auto" is left out too. Only the row that chooses a
// provider makes the session ask for the service's version, and it asks once.
TEST_F(HostedStreamingWireTest, ALiveStreamStartsWithOnlyTheKeysItsChoicesGive)
{
    struct Row {
        const char *name;
        bool plain;
        QString language;
        std::optional<QString> model;
        std::optional<QString> provider;
        QJsonObject chosen;   // beside "type" and "sessionId"
        qsizetype versionRequests;
    };
    const Row rows[] = {
        {"https", false, "en", std::nullopt, std::nullopt, {{"language", "en"}}, 0},
        {"plain http on loopback, automatic language, empty model", true, "auto", QString(), std::nullopt, {}, 0},
        {"empty language, model and provider", false, "", QStringLiteral("large"), QStringLiteral("stream-one"),
         {{"language", ""}, {"model", "large"}, {"provider", "stream-one"}}, 1},
    };
    // Each row opens exactly one stream, so the row's position is also the stream's index in the
    // double.
    size_t index = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const qsizetype versionsBefore = versionRequests();
        const auto session = streamingSession(
            [&](StreamingParts &parts) {
                parts.configuration.language = row.language;
                parts.model = row.model;
                parts.provider = row.provider;
            },
            row.plain);
        const HostedStreamRecord &stream = startedStream(index);
        EXPECT_EQ(QString::fromLatin1(stream.upgrade.path), QStringLiteral("/api/v1/transcription/stream"));
        EXPECT_EQ(stream.upgrade.tls, !row.plain);
        EXPECT_EQ(stream.upgrade.headers.value("authorization"), "Bearer " + credential.token.toLatin1());
        // The whole first frame is compared, so a key the row did not choose fails the test just
        // as a missing one does.
        QJsonObject expected = row.chosen;
        expected.insert("type", "session.start");
        expected.insert("sessionId", kHostedStreamingCaptureID);
        EXPECT_EQ(stream.frames.first().json, expected);
        // Holds for the provider row too: asking for the version did not by itself turn
        // negotiation on, and no wireVersion or capabilities key was sent.
        EXPECT_FALSE(HostedStreamingSessionAccess::negotiationRequired(*session));
        EXPECT_EQ(versionRequests() - versionsBefore, row.versionRequests);
        // 1000 is the WebSocket code for a normal closure, so a cancelled session says goodbye
        // rather than dropping the connection.
        EXPECT_EQ(closeAfterCancelling(*session, index), 1000);
        ++index;
    }
}

TEST_F(HostedStreamingWireTest, TheStreamAddressFollowsTheSchemeOfTheAPIBase)
{
    const std::pair<bool, QString> rows[] = {{false, hosted.streamUrl()}, {true, hosted.plainStreamUrl()}};
    for (const auto &[plain, address] : rows) {
        SCOPED_TRACE(address.toStdString());
        // Declared before the session and so destroyed after it, which keeps the recorder alive
        // for as long as the session may use its factory.
        FakeHostedSockets recorded;
        const auto session = streamingSession([&](StreamingParts &parts) { parts.socketFactory = recorded.factory(); }, plain);
        // The socket is not necessarily made by the time the session is returned, and last() needs
        // at least one entry.
        EXPECT_TRUE(settle([&] { return !recorded.made.empty(); }));
        EXPECT_EQ(recorded.last().request.url, QUrl(address));
        // The limit for one incoming message is 1,048,576 bytes, which is 1024 * 1024.
        EXPECT_EQ(recorded.last().request.maximumMessageBytes, 1'048'576);
        // The test authority is trusted for this loopback host.
        EXPECT_EQ(recorded.last().request.extraCertificateAuthorities.size(), 1);
        session->cancel();
    }
    // The fake sockets took both requests, so the double must have seen nothing; an upgrade here
    // would mean the factory was bypassed.
    EXPECT_TRUE(hosted.stream.upgrades().isEmpty());
}

// A session without a transport makes one of its own, which trusts the loopback authorities the
// session was given: without them the double's certificate is refused before any upgrade.
TEST_F(HostedStreamingWireTest, ASessionsOwnTransportTrustsTheLoopbackAuthoritiesItWasGiven)
{
    const auto untrusting = streamingSession([](StreamingParts &parts) { parts.transport = nullptr; });
    EXPECT_EQ(failure(*untrusting), kWireInterruptedSentence.toStdString());
    EXPECT_TRUE(hosted.stream.upgrades().isEmpty());

    const auto trusting = streamingSession([](StreamingParts &parts) {
        parts.transport = nullptr;
        parts.loopbackAuthorities = {TestCertificates::shared().authority};
    });
    // Index 0 although this is the second session: the first failed before any upgrade and left no
    // stream behind.
    EXPECT_TRUE(startedStream(0).upgrade.tls);
    trusting->cancel();
}

// Each row gives the session both origin values, but a value is sent only if the credential's
// protocol lists its capability. The credential offers version 1.3 while session.start still
// states 1.0, so a differing minor version is accepted; a differing major version is refused, as
// the next test shows.
TEST_F(HostedStreamingWireTest, ANegotiatedProtocolAddsItsFieldsAndTheOriginOnlyWhenOffered)
{
    // Written with braces and capitals on purpose: the wire form expected below is lower case
    // without braces.
    const QUuid device = QUuid::fromString(QStringLiteral("{9A8B7C6D-5E4F-4A3B-9C2D-1E0F9A8B7C6D}"));
    struct Row {
        const char *name;
        QStringList offered;
        QJsonObject origin;
    };
    const Row rows[] = {
        {"the four capabilities", {}, {}},
        {"origin station only", {"origin-station"}, {{"originStation", "my-host"}}},
        {"both origins",
         {"origin-station", "origin-device-id"},
         {{"originStation", "my-host"}, {"originDeviceId", "9a8b7c6d-5e4f-4a3b-9c2d-1e0f9a8b7c6d"}}},
    };
    size_t index = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        credential.wireProtocol = HostedWireProtocol{QStringLiteral("1.3"), HostedWireProtocol::current().capabilities + row.offered};
        const auto session = streamingSession([&](StreamingParts &parts) {
            parts.originStation = QStringLiteral("my-host");
            parts.originDeviceID = device;
        });
        const HostedStreamRecord &stream = startedStream(index);
        QJsonObject expected = row.origin;
        expected.insert("type", "session.start");
        expected.insert("sessionId", kHostedStreamingCaptureID);
        expected.insert("language", "en");
        expected.insert("wireVersion", "1.0");
        // The origin capabilities are not echoed back. The list stays the current one even in the
        // rows where the service offers more.
        expected.insert("capabilities", wireCapabilities());
        EXPECT_EQ(stream.frames.first().json, expected);
        EXPECT_TRUE(HostedStreamingSessionAccess::negotiationRequired(*session));
        session->cancel();
        ++index;
    }
    // The credential already carries the protocol, so none of the rows needs to ask the service
    // for it.
    EXPECT_EQ(versionRequests(), 0);
}

TEST_F(HostedStreamingWireTest, RefusalsComeBeforeAnyUpgrade)
{
    struct Row {
        const char *name;
        // Changes the credential or the session's parts so that the session has a reason to
        // refuse.
        std::function<void(HostedAccessCredential &, StreamingParts &)> arrange;
        std::string sentence;
    };
    const std::string signInAgain = "Hosted sign-in is unavailable. Sign in again.";
    const Row rows[] = {
        {"carriage return", [](HostedAccessCredential &given, StreamingParts &) { given.token += QLatin1Char('\r'); }, signInAgain},
        {"line feed", [](HostedAccessCredential &given, StreamingParts &) { given.token.insert(3, QLatin1Char('\n')); }, signInAgain},
        {"empty token", [](HostedAccessCredential &given, StreamingParts &) { given.token.clear(); }, signInAgain},
        {"65,536 characters", [](HostedAccessCredential &given, StreamingParts &) { given.token = QString(65'536, QLatin1Char('t')); },
         signInAgain},
        {"provider chosen without provider-selection",
         [this](HostedAccessCredential &, StreamingParts &parts) {
             // The chosen provider makes the session fetch this document, which lists only the
             // current capabilities and so lacks provider-selection.
             hosted.versionDocument = QJsonDocument(HostedWireProtocol::current().toJson()).toJson();
             parts.provider = QStringLiteral("stream-one");
         },
         "This connection no longer supports choosing a provider. Choose Recommended in Transcription settings."},
        {"protocol of another major version",
         [](HostedAccessCredential &given, StreamingParts &) {
             // The capabilities stay the current ones, so the major version alone causes the
             // refusal.
             given.wireProtocol = HostedWireProtocol{QStringLiteral("2.0"), HostedWireProtocol::current().capabilities};
         },
         "This hosted API uses an unsupported recording protocol. Update Quorvantis or choose a compatible API."},
    };
    const HostedAccessCredential granted = credential;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The rows edit the shared credential in place. Without this reset the carriage return of
        // the first row would still be in the token of the second, and a later row could pass for
        // an earlier row's reason.
        credential = granted;
        const auto session = streamingSession([&](StreamingParts &parts) { row.arrange(credential, parts); });
        EXPECT_EQ(failure(*session), row.sentence);
    }
    // Checked once after the loop, because the double's list covers all rows.
    EXPECT_TRUE(hosted.stream.upgrades().isEmpty());
}

// A protocol in the credential is enough only if it lists all that the retry needs. With none, or
// with one lacking saved-audio-retry, the session asks the service once and uses that answer. All
// three rows must end in the same session.start.
TEST_F(HostedStreamingWireTest, RetryModeAsksTheServiceOnlyWhenTheCredentialLacksARequiredCapability)
{
    const auto retrySession = [&] {
        return streamingSession([](StreamingParts &parts) {
            // The recording ID goes out as it is. The intent has no key of its own in
            // session.start; it shows only as the saved-audio-retranscribe capability.
            parts.retryRecordingID = kWireRetryRecordingID;
            parts.retryIntent = QStringLiteral("retranscribe");
        });
    };
    struct Row {
        const char *name;
        std::optional<HostedWireProtocol> offered;
        qsizetype versionRequests;
    };
    const HostedWireProtocol everything{QStringLiteral("1.0"),
                                        HostedWireProtocol::current().capabilities
                                            + QStringList{"saved-audio-retry", "saved-audio-retranscribe"}};
    const Row rows[] = {
        {"no protocol", std::nullopt, 1},
        {"protocol without saved-audio-retry", HostedWireProtocol::current(), 1},
        {"every required capability", everything, 0},
    };
    size_t index = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const qsizetype versionsBefore = versionRequests();
        credential.wireProtocol = row.offered;
        const auto session = retrySession();
        const HostedStreamRecord &stream = startedStream(index);
        EXPECT_EQ(versionRequests() - versionsBefore, row.versionRequests);
        // The capture's ID appears twice, as the session and as the retry attempt, while
        // recordingId names the saved recording being retried.
        const QJsonObject expected{
            {"type", "session.start"},
            {"sessionId", kHostedStreamingCaptureID},
            {"language", "en"},
            {"wireVersion", "1.0"},
            {"capabilities", wireCapabilities({"saved-audio-retry", "saved-audio-retranscribe"})},
            {"recordingId", kWireRetryRecordingID},
            {"retryAttemptId", kHostedStreamingCaptureID},
        };
        EXPECT_EQ(stream.frames.first().json, expected);
        EXPECT_TRUE(HostedStreamingSessionAccess::negotiationRequired(*session));
        session->cancel();
        ++index;
    }
    for (const HttpStandIn::Request &request : hosted.server().requests()) {
        if (request.path == "/api/v1/version") {
            // The version is asked for without the token, so this request must stay free of the
            // authorization header.
            EXPECT_FALSE(request.headers.contains("authorization"));
        }
    }

    // A service without saved-audio retry, and one whose version is no object.
    const std::pair<QByteArray, std::string> refusals[] = {
        {QJsonDocument(HostedWireProtocol::current().toJson()).toJson(), "This hosted service does not support saved-audio retry yet."},
        {"[]", kWireInterruptedSentence.toStdString()},
    };
    // The last row left a credential with every capability. Kept, it would spare the session the
    // question, and the version documents below would never be read.
    credential.wireProtocol.reset();
    for (const auto &[version, sentence] : refusals) {
        SCOPED_TRACE(version.toStdString());
        hosted.versionDocument = version;
        const auto session = retrySession();
        EXPECT_EQ(failure(*session), sentence);
    }
    // One upgrade for each of the three rows above; the two refusals added none.
    EXPECT_EQ(hosted.stream.upgrades().size(), 3);
}

TEST_F(HostedStreamingWireTest, FramesThatAreNoEventEndTheStream)
{
    struct Row {
        // What the double sends in place of an event. An array is valid JSON but no object, so it
        // gets a different sentence from text that does not parse.
        StreamScript::StrayKind kind;
        QString sentence;
        int closeCode;
    };
    // Qt refuses the oversized frame itself and closes with "too much data".
    const Row rows[] = {
        {StreamScript::StrayKind::binary, kWireInvalidEventSentence, 1000},
        {StreamScript::StrayKind::oversizedText, kWireInvalidEventSentence, 1009},
        {StreamScript::StrayKind::notJson, kWireInterruptedSentence, 1000},
        {StreamScript::StrayKind::jsonArray, kWireInvalidEventSentence, 1000},
    };
    size_t index = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.sentence.toStdString() + " " + std::to_string(row.closeCode));
        StreamScript script;
        // With no ready sent, the stray frame meets a session that is still waiting for the
        // service's first answer.
        script.readyCount = 0;
        script.strays = {{row.kind, {}}};
        // Queued before the session is made, so that its stream is the one that plays the script.
        hosted.stream.queueScript(script);
        const auto session = streamingSession();
        EXPECT_EQ(failure(*session), row.sentence.toStdString());
        // The size is checked first because indexing past the end of the list would be undefined
        // while the stream is not yet recorded.
        EXPECT_TRUE(settle([&] { return hosted.stream.sessions().size() > index && hosted.stream.sessions()[index].closed; }));
        EXPECT_EQ(hosted.stream.sessions()[index].closeCode, row.closeCode);
        ++index;
    }
}

TEST_F(HostedStreamingWireTest, ARefusedUpgradeOrALostConnectionEndsTheStreamWithItsCause)
{
    struct Row {
        const char *name;
        StreamScript script;
        // The status the double answered the upgrade with. The abrupt close has 101 because its
        // upgrade succeeded and the connection was lost afterwards.
        int upgradeStatus;
        QString sentence;
    };
    StreamScript unauthorized;
    unauthorized.upgrade = StreamScript::Upgrade::unauthorized;
    StreamScript redirected;
    redirected.upgrade = StreamScript::Upgrade::redirect;
    StreamScript aborted;
    aborted.readyCount = 0;
    aborted.abortAt = HostedStreamMoment{};
    const Row rows[] = {
        // A token the service still takes elsewhere: the refusal stays unexplained.
        {"401", unauthorized, 401, kWireInterruptedSentence},
        {"302", redirected, 302, QStringLiteral("The hosted API request failed (HTTP 302).")},
        {"abrupt close", aborted, 101, kWireInterruptedSentence},
    };
    qsizetype upgrades = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        hosted.stream.queueScript(row.script);
        const auto session = streamingSession();
        EXPECT_EQ(failure(*session), row.sentence.toStdString());
        // Never followed, never sent again.
        ASSERT_EQ(hosted.stream.upgrades().size(), ++upgrades);
        EXPECT_EQ(hosted.stream.upgrades().last().status, row.upgradeStatus);
    }
    // Only the aborted stream got past its upgrade, so three upgrades leave a single session.
    ASSERT_EQ(hosted.stream.sessions().size(), 1u);
    // A connection that is cut sends no close frame, so there is no code to record.
    EXPECT_EQ(hosted.stream.sessions().front().closeCode, std::nullopt);
}

// The service tells why it will not stream, and no renewal is asked for what a renewal cannot mend.
TEST_F(HostedStreamingWireTest, AnUpgradeTheServiceRefusesIsToldByItsStatus)
{
    QStringList refused;
    transport->setCredentialRefusalObserver([&refused](const QString &token) { refused.append(token); });
    // A token the broker granted itself, so each refusal below comes from the scripted status and
    // not from a bad token.
    credential.token = QString::fromLatin1(hosted.broker.grantAccessToken());
    struct Row {
        int status;
        QString sentence;
    };
    // 500 and 503 share a sentence, and 404 falls back to the general one that only names the
    // status.
    const Row rows[] = {
        {403, QStringLiteral("The hosted service refused to transcribe this recording (HTTP 403). Your captured audio "
                             "remains on this computer.")},
        {426, QStringLiteral("This hosted API is incompatible with this version of Quorvantis. Update the app or choose a "
                             "compatible API.")},
        {500, QStringLiteral("The hosted service is temporarily unavailable. Try again shortly.")},
        {503, QStringLiteral("The hosted service is temporarily unavailable. Try again shortly.")},
        {429, QStringLiteral("The hosted service is receiving too many requests. Try again shortly.")},
        {404, QStringLiteral("The hosted API request failed (HTTP 404).")},
    };
    qsizetype upgrades = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.status);
        StreamScript refusing;
        refusing.upgrade = StreamScript::Upgrade::refused;
        refusing.refusalStatus = row.status;
        hosted.stream.queueScript(refusing);
        const auto session = streamingSession();
        EXPECT_EQ(failure(*session), row.sentence.toStdString());
        // The increment allows exactly one upgrade per row, so a retry after 429 or 503 would fail
        // here. ASSERT also guards the last() that follows.
        ASSERT_EQ(hosted.stream.upgrades().size(), ++upgrades);
        EXPECT_EQ(hosted.stream.upgrades().last().status, row.status);
    }
    // Never asked whether the token holds, never renewed.
    EXPECT_EQ(hosted.server().count("GET", "/api/v1/account/usage"), 0);
    EXPECT_TRUE(refused.isEmpty());
    EXPECT_TRUE(hosted.stream.sessions().empty());
}

// A 401 is asked about: the service is asked, with the same token, whether it still holds it. A
// token it refuses goes to whoever renews it, and the recording asks for another try.
TEST_F(HostedStreamingWireTest, AnUpgradeRefusedForItsTokenTellsTheRefusalAndAsksForAnotherTry)
{
    QStringList refused;
    transport->setCredentialRefusalObserver([&refused](const QString &token) { refused.append(token); });
    struct Row {
        const char *name;
        // Runs after the row's token is granted and before the session starts. Earlier, expiring
        // the tokens would miss the new one.
        std::function<void()> refuse;
        QString sentence;
        bool refusalTold;
    };
    StreamScript anyToken;
    // Makes the stream answer 401 whatever the token is, while the usage request still accepts it.
    // The session then has no token to report.
    anyToken.upgrade = StreamScript::Upgrade::unauthorized;
    const Row rows[] = {
        {"a token the service no longer takes", [&] { hosted.broker.expireAccessTokens(); },
         QStringLiteral("Your hosted session had to be renewed. Your captured audio remains on this computer. Try again."),
         true},
        {"a stream that refuses a token the service still takes", [&] { hosted.stream.queueScript(anyToken); },
         kWireInterruptedSentence, false},
    };
    qsizetype upgrades = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs a token of its own, since the first row expires those granted so far.
        credential.token = QString::fromLatin1(hosted.broker.grantAccessToken());
        refused.clear();
        const qsizetype asked = hosted.server().count("GET", "/api/v1/account/usage");
        row.refuse();
        const auto session = streamingSession();
        EXPECT_EQ(failure(*session), row.sentence.toStdString());
        // The observer must hear of the refused token exactly once, and not at all when the
        // service still takes it.
        EXPECT_EQ(refused, row.refusalTold ? QStringList{credential.token} : QStringList());
        ASSERT_EQ(hosted.stream.upgrades().size(), ++upgrades);
        EXPECT_EQ(hosted.stream.upgrades().last().status, 401);
        const QList<HttpStandIn::Request> asking = hosted.server().find("GET", "/api/v1/account/usage");
        // One question per refused upgrade, in both rows: the answer to it is what tells the two
        // cases apart.
        ASSERT_EQ(asking.size(), asked + 1);
        EXPECT_EQ(asking.last().headers.value("authorization"), "Bearer " + credential.token.toUtf8());
    }
    EXPECT_TRUE(hosted.stream.sessions().empty());
}

} // namespace
