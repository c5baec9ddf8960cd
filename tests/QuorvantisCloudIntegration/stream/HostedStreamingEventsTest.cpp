// SPDX-License-Identifier: GPL-3.0-or-later
// The downlink events, applied one at a time as the connection applies them, on a fake socket.
#include "HostedStreamingFixture.h"

#include <QuorvantisProduct/diagnostics/ProductSystemLog.h>
#include <QuorvantisProduct/model/ProductError.h>
#include <QuorvantisProduct/model/TranscriptionRetryError.h>

#include <QJsonDocument>

#include <numeric>

namespace {

using EventParts = HostedStreamingSession::Parts;

// Holds letters in lower case, so that its upper-case form differs, which the test of the retry
// final relies on.
const QString kEventsRetryRecordingID = QStringLiteral("0f1e2d3c-4b5a-4968-8776-655443322110");
// Not a sentence a user sees: refusal() returns it in place of a retry error of the kind
// `unavailable`.
const std::string kEventsRetryUnavailable = "TranscriptionRetryError unavailable";
const std::string kEventsInvalidSegment = "The hosted provider returned an invalid transcript segment.";
const std::string kEventsInvalidFinal = "The hosted provider returned an invalid final transcript.";

// An event of this session with `members`, without the members named in `without`.
QJsonObject hostedEvent(const QString &type, const QJsonObject &members = {}, const QStringList &without = {})
{
    // Built in layers: the defaults, then `members` over them, then the removals.
    // hostedEvent("partial", {{"type", 7}}) therefore has the type 7, and a name in `without` is
    // gone even if `members` set it.
    QJsonObject event{{"type", type},
                      {"sessionId", kHostedStreamingCaptureID},
                      {"format", QJsonObject{{"encoding", "pcm_s16le"}, {"sampleRateHz", 24000}, {"channels", 1}}}};
    // Only a ready carries a format by default. This comes before `members` is applied, so a
    // format given there would stay.
    if (type != QLatin1String("session.ready"))
        event.remove("format");
    for (auto member = members.begin(); member != members.end(); ++member)
        event.insert(member.key(), member.value());
    for (const QString &key : without)
        event.remove(key);
    return event;
}

// Takes any JSON value, so that a test can also send a sequence that is no number.
QJsonObject hostedNumbered(QJsonObject event, const QJsonValue &sequence)
{
    event.insert("sequence", sequence);
    return event;
}

// `totalBytes` is all the audio acknowledged so far and `bytes` the part this event adds: after
// 24,000 and 24,000 comes 48,000 and 24,000.
QJsonObject hostedAck(qint64 totalBytes, qint64 bytes)
{
    return hostedEvent("audio.accepted", {{"totalBytes", totalBytes}, {"bytes", bytes}});
}

QJsonObject hostedSegment(const QString &type, const QString &id, const QString &text)
{
    return hostedEvent(type, {{"segment", QJsonObject{{"id", id}, {"text", text}}}});
}

// The text may be any JSON value, to try a final whose text is a number. `members` go beside the
// transcript, at the top level of the event, where a retry names its recording.
QJsonObject hostedFinal(const QJsonValue &text, const QJsonObject &members = {})
{
    QJsonObject event{{"transcript", QJsonObject{{"sessionId", kHostedStreamingCaptureID}, {"text", text}}}};
    for (auto member = members.begin(); member != members.end(); ++member)
        event.insert(member.key(), member.value());
    return hostedEvent("final", event);
}

// Sessions on a fake socket whose events the test applies itself. refusal() hands an event
// straight to the session and turns what it throws into a string, and apply() expects that string
// to be empty. The order of a full session is ready, audio, the end of the input, acknowledgement,
// final; finished() takes one up to the last step. Events that must end the session are delivered
// through the socket instead, since there the connection deals with the error.
class HostedStreamingEventsTest : public HostedStreamingFixture {
protected:
    // A session whose connection waits for the next event on its fake socket.
    std::shared_ptr<HostedStreamingSession> listening(const std::function<void(EventParts &)> &adjust = {})
    {
        // The fixture's own callback is set first, so `adjust` can replace it.
        auto session = makeSession([&](EventParts &parts) {
            parts.onPartial = [this](const QString &text) { partials.push_back(text); };
            if (adjust)
                adjust(parts);
        });
        // Waits until the connection is idle at its read, so that the test applies its events to a
        // session that has finished starting.
        EXPECT_TRUE(settle([&] { return !sockets.made.empty() && sockets.last().isReceiving(); }));
        return session;
    }

    // The sentence `event` is refused with; empty when it is applied.
    std::string refusal(HostedStreamingSession &session, const QJsonObject &event)
    {
        // Called without the connection in between, so the error comes back here instead of ending
        // the session. That is why a test can go on with a session after a refusal.
        try {
            HostedStreamingSessionAccess::handle(session, event);
        } catch (const ProductError &error) {
            return error.description().toStdString();
        } catch (const TranscriptionRetryError &error) {
            // No row expects the second string, so a retry error of another kind fails the
            // comparison.
            return error.kind() == TranscriptionRetryError::Kind::unavailable ? kEventsRetryUnavailable : "another retry error";
        }
        // Gives what the event set in motion a chance to run before the caller looks at partials
        // or frames.
        drain();
        return {};
    }

    // Audio leaves in several frames; their sum is what a window or an acknowledgement is measured
    // against.
    qsizetype sentAudioBytes()
    {
        const std::vector<qsizetype> sizes = sentAudio();
        return std::accumulate(sizes.begin(), sizes.end(), qsizetype(0));
    }

    // Applies `events` in order; each must be applied.
    void apply(HostedStreamingSession &session, const std::vector<QJsonObject> &events)
    {
        // An expectation, not an assertion: the events after a refused one are still applied.
        for (const QJsonObject &event : events)
            EXPECT_EQ(refusal(session, event), "") << QJsonDocument(event).toJson().toStdString();
    }


    // A count, so that a test can tell one finish message from a repeated one.
    qsizetype finishesSent() { return sockets.last().sentTexts().filter(QStringLiteral("input.finish")).size(); }

    // A ready session that sent 4,800 bytes and input.finish, all acknowledged.
    std::shared_ptr<HostedStreamingSession> finished(const std::function<void(EventParts &)> &adjust = {})
    {
        auto session = listening(adjust);
        // retryProtocol is empty unless a test fills it, which makes this a plain ready.
        apply(*session, {hostedEvent("session.ready", retryProtocol)});
        session->appendPCM(QByteArray(4'800, '\x01'));
        session->inputEnded();
        // The acknowledgement below counts only for audio already sent, so the frames must be out
        // first. input.finish follows the audio, so waiting for it covers both.
        EXPECT_TRUE(settle([&] { return finishesSent() == 1; }));
        apply(*session, {hostedAck(4'800, 4'800)});
        return session;
    }

    // The joined transcript after each change, from all sessions of the test, in the order
    // reported.
    std::vector<QString> partials;
    // The protocol members of a ready in retry mode.
    QJsonObject retryProtocol;
};

TEST_F(HostedStreamingEventsTest, AnEventMustNameThisSessionAndAKnownType)
{
    const std::string anotherRecording = "The hosted provider returned an event for another recording.";
    const std::string unsupported = "The hosted API returned an unsupported streaming event.";
    // A type that is missing or no string gets the sentence for a foreign recording, not the one
    // for an unknown type. Type names are compared with their letter case: "Final" is unknown.
    const std::pair<QJsonObject, std::string> rows[] = {
        {hostedEvent("partial", {}, {"type"}), anotherRecording},
        {hostedEvent("partial", {{"type", 7}}), anotherRecording},
        {hostedEvent("partial", {}, {"sessionId"}), anotherRecording},
        {hostedEvent("partial", {{"sessionId", "5b0f0d4e-8f5e-4d52-9a4f-1b1cf3f0a002"}}), anotherRecording},
        {hostedEvent("session.created"), unsupported},
        {hostedEvent("Final"), unsupported},
    };
    // One session serves all rows, because a refused event leaves it able to judge the next.
    const auto session = listening();
    for (const auto &[event, sentence] : rows) {
        SCOPED_TRACE(QJsonDocument(event).toJson().toStdString());
        EXPECT_EQ(refusal(*session, event), sentence);
    }
}

TEST_F(HostedStreamingEventsTest, ARepeatedSequenceNumberIsDroppedEvenForAFinalOrAnError)
{
    std::vector<HostedStreamingFailureDiagnostic> failures;
    const auto session = listening([&](EventParts &parts) {
        parts.onFailure = [&](const HostedStreamingFailureDiagnostic &diagnostic) { failures.push_back(diagnostic); };
    });
    // The first 0 is taken, so the three later events numbered 0 are dropped, the final and the
    // error among them. 2 is taken although 1 was skipped, and the 1 that comes after it is
    // dropped. A number must be higher than the last, not the next one.
    apply(*session, {
                        hostedNumbered(hostedSegment("partial", "a", "one"), 0),
                        hostedNumbered(hostedFinal("dropped"), 0),
                        hostedNumbered(hostedEvent("error", {{"code", "NO_SPEECH"}}), 0),
                        // Unnumbered events are all applied and leave the number as it was.
                        hostedSegment("partial", "b", "two"),
                        hostedNumbered(hostedSegment("partial", "c", "three"), "1"),
                        hostedNumbered(hostedSegment("partial", "a", "dropped"), 0),
                        hostedNumbered(hostedSegment("partial", "a", "four"), 2),
                        hostedNumbered(hostedSegment("partial", "a", "dropped"), 1),
                    });
    // Four reports for eight events. Segments stand in the order in which their ids first came, so
    // "four" takes the place of "one" at the front.
    EXPECT_EQ(partials, (std::vector<QString>{"one", "one two", "one two three", "four two three"}));
    EXPECT_TRUE(failures.empty());
    // The final numbered 0 did not end the session, and the error beside it reached no callback.
    EXPECT_FALSE(HostedStreamingSessionAccess::hasOutcome(*session));
}

TEST_F(HostedStreamingEventsTest, ReadyChecksItsProtocolFormatWindowAndDurationLimit)
{
    const std::string format = "The hosted provider requires an unsupported audio format.";
    const std::string window = "The hosted provider returned an invalid audio window.";
    const std::string duration = "The hosted provider returned an invalid audio duration limit.";
    struct Row {
        const char *name;
        QJsonObject members;
        // Whether the credential came with a protocol, which the ready must then confirm.
        bool negotiated;
        QStringList without;
        std::string sentence;
        // When applied: the audio a full queue sends at once, and the cap.
        qsizetype bytesInFlight;
        std::optional<qint64> cap;
    };
    const QJsonObject protocol = HostedWireProtocol::current().toJson();
    // The window runs from 24,000 to 192,000 bytes, half a second to four seconds. One of the
    // wrong type is ignored in favour of 96,000, but a duration of the wrong type, even null, is
    // refused. The longest duration is a day: 86,400 s times 48,000 bytes gives 4,147,200,000,
    // more than a signed 32-bit number holds.
    const Row rows[] = {
        {"no window", {}, false, {}, "", 96'000, std::nullopt},
        {"a window in a string", {{"maxInFlightAudioBytes", "192000"}}, false, {}, "", 96'000, std::nullopt},
        {"the largest window", {{"maxInFlightAudioBytes", 192'000}}, false, {}, "", 192'000, std::nullopt},
        {"the smallest window", {{"maxInFlightAudioBytes", 24'000.0}}, false, {}, "", 24'000, std::nullopt},
        {"a window too small", {{"maxInFlightAudioBytes", 23'999}}, false, {}, window, 0, std::nullopt},
        {"a window too large", {{"maxInFlightAudioBytes", 192'001}}, false, {}, window, 0, std::nullopt},
        {"the longest duration", {{"maxAudioDurationMs", 86'400'000}}, false, {}, "", 96'000, 4'147'200'000},
        {"a duration of true", {{"maxAudioDurationMs", true}}, false, {}, duration, 0, std::nullopt},
        {"a duration of 0", {{"maxAudioDurationMs", 0}}, false, {}, duration, 0, std::nullopt},
        {"a duration too long", {{"maxAudioDurationMs", 86'400'001}}, false, {}, duration, 0, std::nullopt},
        {"a fractional duration", {{"maxAudioDurationMs", 1.5}}, false, {}, duration, 0, std::nullopt},
        {"a null duration", {{"maxAudioDurationMs", QJsonValue::Null}}, false, {}, duration, 0, std::nullopt},
        {"no format", {}, false, {"format"}, format, 0, std::nullopt},
        {"float samples", {{"format", QJsonObject{{"encoding", "pcm_f32le"}, {"sampleRateHz", 24000}, {"channels", 1}}}}, false, {}, format, 0, std::nullopt},
        {"16 kHz", {{"format", QJsonObject{{"encoding", "pcm_s16le"}, {"sampleRateHz", 16000}, {"channels", 1}}}}, false, {}, format, 0, std::nullopt},
        {"channels in a string", {{"format", QJsonObject{{"encoding", "pcm_s16le"}, {"sampleRateHz", 24000}, {"channels", "1"}}}}, false, {}, format, 0, std::nullopt},
        {"no channels", {{"format", QJsonObject{{"encoding", "pcm_s16le"}, {"sampleRateHz", 24000}}}}, false, {}, format, 0, std::nullopt},
        {"negotiated and confirmed", protocol, true, {}, "", 96'000, std::nullopt},
        {"negotiated and unconfirmed", {}, true, {},
         "The hosted API did not confirm the recording protocol it advertised. Try again after the service update completes.", 0,
         std::nullopt},
        {"half the metadata", {{"wireVersion", "1.0"}}, false, {}, "The hosted API returned incomplete recording protocol metadata.", 0,
         std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Set before the session is made, as the session takes the protocol from the credential it
        // connects with.
        credential.wireProtocol = row.negotiated ? std::optional(HostedWireProtocol::current()) : std::nullopt;
        const auto session = listening();
        // Ten seconds queued before the ready.
        session->appendPCM(QByteArray(480'000, '\x01'));
        drain();
        // Audio waits in the queue until the ready has told the session its window.
        EXPECT_TRUE(sentAudio().empty());

        EXPECT_EQ(refusal(*session, hostedEvent("session.ready", row.members, row.without)), row.sentence);
        if (!row.sentence.empty())
            continue;
        // Nothing is acknowledged in this test, so the session may send one window and must then
        // stop.
        EXPECT_TRUE(settle([&] { return sentAudioBytes() == row.bytesInFlight; }));
        drain();
        // Checked again after a drain: the first check would also pass if the total only went
        // through this value on its way up.
        EXPECT_EQ(sentAudioBytes(), row.bytesInFlight);
        EXPECT_EQ(HostedStreamingSessionAccess::maximumAudioBytes(*session), row.cap);
        // Even a ready that was valid a moment ago is refused the second time.
        EXPECT_EQ(refusal(*session, hostedEvent("session.ready", row.members)), "The hosted provider repeated its audio configuration.");
    }
}

TEST_F(HostedStreamingEventsTest, RetryModeNeedsItsCapabilitiesAndAnAllowanceForTheWholeRecording)
{
    const QStringList required{"saved-audio-retry"};
    const auto protocolWith = [](const QStringList &extra) {
        return HostedWireProtocol{QStringLiteral("1.0"), HostedWireProtocol::current().capabilities + extra}.toJson();
    };
    const std::string allowance = "The current hosted allowance cannot transcribe this complete saved recording.";
    struct Row {
        const char *name;
        QJsonObject members;
        std::string sentence;
    };
    // Audio runs at 48 bytes a millisecond, so 2,000 ms is 96,000 bytes, just the length of the
    // recording. 1,999 ms is 95,952 bytes, 48 too few.
    QJsonObject exact = protocolWith(required);
    exact.insert("maxAudioDurationMs", 2'000);
    QJsonObject shortCap = protocolWith(required);
    shortCap.insert("maxAudioDurationMs", 1'999);
    // Its allowance is large enough, so only the capability it lacks can have it refused.
    QJsonObject lacking = protocolWith({});
    lacking.insert("maxAudioDurationMs", 2'000);
    const Row rows[] = {
        {"a cap of exactly the recording", exact, ""},
        {"a cap one millisecond short", shortCap, allowance},
        {"no cap", protocolWith(required), allowance},
        {"without saved-audio-retry", lacking, kEventsRetryUnavailable},
    };
    // The credential advertises the retry in all rows; what differs is the ready.
    credential.wireProtocol = HostedWireProtocol{QStringLiteral("1.0"), HostedWireProtocol::current().capabilities + required};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto session = listening([](EventParts &parts) {
            // Naming a recording puts the session in retry mode, and the length is what the
            // allowance has to cover.
            parts.retryRecordingID = kEventsRetryRecordingID;
            parts.retrySourceByteLength = 96'000;
        });
        EXPECT_EQ(refusal(*session, hostedEvent("session.ready", row.members)), row.sentence);
    }

    // Through the connection, the retry error ends the session as it is.
    const auto session = listening([](EventParts &parts) {
        parts.retryRecordingID = kEventsRetryRecordingID;
        parts.retrySourceByteLength = 96'000;
    });
    // The same ready that refusal() reported above, now sent as a message so that the connection
    // has to deal with the error.
    sockets.last().deliver(QString::fromUtf8(QJsonDocument(hostedEvent("session.ready", lacking)).toJson()));
    const auto outcome = outcomeOf(finishing(*session));
    // Asserted, because the next line uses the pointer.
    ASSERT_TRUE(outcome.errorAs<TranscriptionRetryError>());
    EXPECT_EQ(outcome.errorAs<TranscriptionRetryError>()->kind(), TranscriptionRetryError::Kind::unavailable);
    EXPECT_EQ(reportedStates().back(), LiveTranscriptionState::unavailable());
}

TEST_F(HostedStreamingEventsTest, ACapBelowTheQueueTrimsItAndEndsTheInputBeforeAnyAudioGoesOut)
{
    const auto session = listening();
    session->appendPCM(QByteArray(60'000, '\x01'));
    // Stays without a value if no state is reported, so the comparison with 0 also proves that the
    // callback ran.
    std::optional<size_t> sentAtLimit;
    // Starts as true, the wrong answer, so that a callback that never ran fails the check below.
    bool endedAtLimit = true;
    // Takes its two readings inside the report itself, the only moment at which the order of the
    // steps can be seen.
    onState = [&](const LiveTranscriptionState &) {
        sentAtLimit = sentAudio().size();
        endedAtLimit = HostedStreamingSessionAccess::inputFinished(*session);
    };
    // One second: the queue keeps 24,000 and 24,000 bytes.
    EXPECT_EQ(refusal(*session, hostedEvent("session.ready", {{"maxAudioDurationMs", 1'000}})), "");
    // The callback refers to variables of this test and must not run after them.
    onState = nullptr;
    EXPECT_EQ(reportedStates(), std::vector{LiveTranscriptionState::hostedLimit(1.0)});
    // Reported before the input ended, and both before any audio went out.
    EXPECT_EQ(sentAtLimit, 0u);
    EXPECT_FALSE(endedAtLimit);
    EXPECT_TRUE(HostedStreamingSessionAccess::inputFinished(*session));

    EXPECT_TRUE(settle([&] { return finishesSent() == 1; }));
    // Of the 60,000 bytes queued before the ready, 48,000 go out and the last 12,000 are gone.
    // Audio is cut into frames of at most 24,000 bytes.
    EXPECT_EQ(sentAudio(), (std::vector<qsizetype>{24'000, 24'000}));
    EXPECT_EQ(sockets.last().sentTexts().last(), QStringLiteral(R"({"type":"input.finish"})"));
    // Sending the trimmed queue does not report the limit a second time.
    EXPECT_EQ(reportedStates().size(), 1u);
}

TEST_F(HostedStreamingEventsTest, TheCapCutsTheChunkThatReachesItAndDropsTheRest)
{
    const auto session = listening();
    // Two seconds, with the largest window so that nothing waits for an acknowledgement.
    apply(*session, {hostedEvent("session.ready", {{"maxAudioDurationMs", 2'000}, {"maxInFlightAudioBytes", 192'000}})});
    // The cap is 96,000 bytes. This chunk fits and leaves 6,000, so the next is cut from 9,600 to
    // 6,000 bytes and the third is dropped whole.
    session->appendPCM(QByteArray(90'000, '\x01'));
    session->appendPCM(QByteArray(9'600, '\x02'));
    session->appendPCM(QByteArray(4'800, '\x03'));
    EXPECT_TRUE(settle([&] { return finishesSent() == 1; }));
    // 90,000 bytes make three full frames and one of 18,000. The cut chunk follows as a frame of
    // its own.
    EXPECT_EQ(sentAudio(), (std::vector<qsizetype>{24'000, 24'000, 24'000, 18'000, 6'000}));
    // Looks at the last frame of any kind, so it also shows that no audio went out after
    // input.finish.
    EXPECT_EQ(sockets.last().sent.back().data, R"({"type":"input.finish"})");
    // Two chunks went past the cap, but the limit is reported once.
    EXPECT_EQ(reportedStates(), std::vector{LiveTranscriptionState::hostedLimit(2.0)});
}

TEST_F(HostedStreamingEventsTest, AnAcknowledgementMustFollowTheLastAndStayWithinTheAudioSent)
{
    const std::string invalid = "The hosted provider returned an invalid audio acknowledgement.";
    const std::string outOfOrder = "The hosted provider acknowledged audio out of order.";
    struct Row {
        const char *name;
        std::vector<QJsonObject> acks;   // all but the last must be applied
        std::string sentence;
        qint64 acknowledged;
    };
    // The new total must be the old one plus `bytes`, and at most the audio sent. 24,000 plus 1 is
    // not 24,000; 48,002 is more than the 48,000 sent; and from 0, 24,000 bytes do not lead to a
    // total of 48,000. A `bytes` of 0 or a member that is no number is refused as invalid before
    // the order matters.
    const Row rows[] = {
        {"in two steps", {hostedAck(24'000, 24'000), hostedAck(48'000, 24'000)}, "", 48'000},
        {"bytes 0", {hostedAck(0, 0)}, invalid, 0},
        {"no total", {hostedEvent("audio.accepted", {{"bytes", 1}})}, invalid, 0},
        {"bytes in a string", {hostedEvent("audio.accepted", {{"totalBytes", 2}, {"bytes", "2"}})}, invalid, 0},
        {"the last total again", {hostedAck(24'000, 24'000), hostedAck(24'000, 1)}, outOfOrder, 24'000},
        {"beyond the audio sent", {hostedAck(48'002, 48'002)}, outOfOrder, 0},
        {"bytes that skip a gap", {hostedAck(48'000, 24'000)}, outOfOrder, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto session = listening();
        apply(*session, {hostedEvent("session.ready")});
        session->appendPCM(QByteArray(48'000, '\x01'));
        // 48,000 bytes fit in the default window, so both frames leave without an acknowledgement.
        ASSERT_TRUE(settle([&] { return sentAudio().size() == 2; }));
        // With a single acknowledgement this list is empty, and only the one under test is
        // applied.
        apply(*session, std::vector(row.acks.begin(), row.acks.end() - 1));
        EXPECT_EQ(refusal(*session, row.acks.back()), row.sentence);
        // A refused acknowledgement leaves the count at the last good total.
        EXPECT_EQ(HostedStreamingSessionAccess::acknowledgedBytes(*session), row.acknowledged);
    }
}

TEST_F(HostedStreamingEventsTest, AnAuthorizationIsTakenOnlyWhenExpectedAndInTheFuture)
{
    // Read from the scheduler's clock, which the session is tested against, so that "a second from
    // now" does not depend on how long the rows take.
    const double now = double(scheduler.clock().currentDateTime().toSecsSinceEpoch());
    struct Row {
        const char *name;
        QJsonValue expiresAt;
        bool expected;
        std::string sentence;
    };
    // The expiry must lie after now, not on it, and must be a number. Without a renewal under way
    // even a good expiry is refused.
    const Row rows[] = {
        {"expected, a second from now", now + 1, true, ""},
        {"expected, now", now, true, "Hosted session renewal failed."},
        {"expected, in the past", now - 60, true, "Hosted session renewal failed."},
        {"expected, in a string", QString::number(now + 60), true, "Hosted session renewal failed."},
        {"nothing expected", now + 60, false, "An unexpected hosted authorization response was received."},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto session = listening();
        if (row.expected)
            HostedStreamingSessionAccess::expectAuthorization(*session, QStringLiteral("renewed-token"));
        EXPECT_EQ(refusal(*session, hostedEvent("session.authorized", {{"expiresAt", row.expiresAt}})), row.sentence);
        if (row.sentence.empty()) {
            // The token that was waiting becomes the authorized one, and the wait is over.
            EXPECT_EQ(HostedStreamingSessionAccess::authorizedToken(*session), QStringLiteral("renewed-token"));
            EXPECT_FALSE(HostedStreamingSessionAccess::authorizationExpected(*session));
        }
    }
}

TEST_F(HostedStreamingEventsTest, SegmentsAreReplacedInPlaceAndJoinedWithOneSpace)
{
    const auto session = listening();
    // Partial and committed segments are treated alike: the last partial replaces the committed
    // "world.". The empty segment c still counts when the texts are joined, which is where the
    // space at the end comes from.
    apply(*session, {
                        hostedSegment("partial", "a", "Hello"),
                        hostedSegment("partial", "b", "wor"),
                        hostedSegment("committed", "b", "world."),
                        hostedSegment("partial", "c", ""),
                        hostedSegment("committed", "a", "Hi"),
                        hostedSegment("partial", "b", "there."),
                    });
    EXPECT_EQ(partials, (std::vector<QString>{"Hello", "Hello wor", "Hello world.", "Hello world. ", "Hi world. ",
                                              "Hi there. "}));
}

TEST_F(HostedStreamingEventsTest, ASegmentOrTheJoinedTranscriptOverTheLimitIsRefused)
{
    // An accented letter written as two code units: the limit counts what the user sees.
    QString accented;
    // Gives 1,000,000 code units but 500,000 visible characters, exactly the limit for one
    // segment.
    for (int index = 0; index < 500'000; ++index)
        accented += QStringLiteral("e\u0301");
    // One more letter makes 500,001. The other rows lack the segment, its text or an id that is a
    // string, or have a string where the object belongs.
    const std::pair<QJsonObject, std::string> segments[] = {
        {hostedSegment("partial", "a", accented), ""},
        {hostedSegment("partial", "a", accented + QStringLiteral("e")), kEventsInvalidSegment},
        {hostedEvent("partial"), kEventsInvalidSegment},
        {hostedEvent("partial", {{"segment", QJsonObject{{"id", 1}, {"text", "a"}}}}), kEventsInvalidSegment},
        {hostedEvent("partial", {{"segment", QJsonObject{{"id", "a"}}}}), kEventsInvalidSegment},
        {hostedEvent("committed", {{"segment", "text"}}), kEventsInvalidSegment},
    };
    for (const auto &[event, sentence] : segments) {
        SCOPED_TRACE(sentence);
        // A new session for each row, so that no earlier segment counts towards the joined length.
        const auto session = listening();
        EXPECT_EQ(refusal(*session, event), sentence);
    }

    // The accepted row above left its transcript here, and the count below starts from none.
    partials.clear();
    const auto session = listening();
    const std::string exceeded = "The hosted transcript exceeded its size limit.";
    // The space between the segments counts too: 300,000 + 1 + 199,999 is exactly 500,000, and one
    // more letter in b is too much.
    apply(*session, {hostedSegment("partial", "a", QString(300'000, QLatin1Char('x'))), hostedSegment("partial", "b", "y")});
    EXPECT_EQ(refusal(*session, hostedSegment("partial", "b", QString(199'999, QLatin1Char('y')))), "");
    EXPECT_EQ(refusal(*session, hostedSegment("partial", "b", QString(200'000, QLatin1Char('y')))), exceeded);
    // The refused update stays in place.
    apply(*session, {hostedSegment("committed", "a", "x")});
    // Three reports before the refusal and one after it: the refused update was stored but not
    // reported.
    ASSERT_EQ(partials.size(), 4u);
    EXPECT_EQ(partials.back(), QStringLiteral("x ") + QString(200'000, QLatin1Char('y')));
}

TEST_F(HostedStreamingEventsTest, AFinalIsTakenOnlyAfterEveryByteAndInputFinish)
{
    // This session is ready but its input never ended, so no input.finish has gone out and a final
    // comes too early.
    const auto unfinished = listening();
    apply(*unfinished, {hostedEvent("session.ready")});
    EXPECT_EQ(refusal(*unfinished, hostedFinal("early")), kEventsInvalidFinal);

    // Audio sent and input.finish out, the last 2,400 bytes unacknowledged.
    const auto unacknowledged = listening();
    apply(*unacknowledged, {hostedEvent("session.ready")});
    unacknowledged->appendPCM(QByteArray(4'800, '\x01'));
    unacknowledged->inputEnded();
    ASSERT_TRUE(settle([&] { return finishesSent() == 1; }));
    // Half of the audio sent. input.finish alone is not enough for a final.
    apply(*unacknowledged, {hostedAck(2'400, 2'400)});
    EXPECT_EQ(refusal(*unacknowledged, hostedFinal("late")), kEventsInvalidFinal);

    struct Row {
        const char *name;
        QJsonObject event;
        std::string sentence;
    };
    // Leading and trailing spaces count only in deciding whether there is any text; a final that
    // has some is kept as it came.
    const Row rows[] = {
        {"spaces only", hostedFinal("  \n\t "), kEventsInvalidFinal},
        {"empty", hostedFinal(""), kEventsInvalidFinal},
        {"a number", hostedFinal(4), kEventsInvalidFinal},
        {"no transcript", hostedEvent("final"), kEventsInvalidFinal},
        {"another session's transcript",
         hostedEvent("final", {{"transcript", QJsonObject{{"sessionId", "another"}, {"text", "hi"}}}}), kEventsInvalidFinal},
        {"over the limit", hostedFinal(QString(500'001, QLatin1Char('w'))), kEventsInvalidFinal},
        {"surrounded by spaces", hostedFinal("  hi  "), ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a session in which nothing but the final itself can be at fault.
        const auto session = finished();
        EXPECT_EQ(refusal(*session, row.event), row.sentence);
        if (row.sentence.empty()) {
            // The result still has the spaces around "hi".
            EXPECT_EQ(outcomeOf(finishing(*session)).value, (RecordingProviderResult{QStringLiteral("  hi  "), std::nullopt}));
        }
    }
}

TEST_F(HostedStreamingEventsTest, ARetryFinalMustNameTheRecordingInAnyLetterCase)
{
    retryProtocol = HostedWireProtocol{QStringLiteral("1.0"), HostedWireProtocol::current().capabilities + QStringList{"saved-audio-retry"}}.toJson();
    // 100 ms is 4,800 bytes: the length of the recording below and just what finished() sends.
    retryProtocol.insert("maxAudioDurationMs", 100);
    // Taken from the same object as the ready, so that what the credential advertises and what the
    // service confirms agree.
    credential.wireProtocol = HostedWireProtocol::fromJson(retryProtocol);
    const std::string another = "The retry result belongs to another recording.";
    // Only the letter case may differ. The same id in braces is refused, as are another id and a
    // missing one.
    const std::pair<QJsonValue, std::string> rows[] = {
        {kEventsRetryRecordingID.toUpper(), ""},
        {QStringLiteral("{") + kEventsRetryRecordingID + QStringLiteral("}"), another},
        {QStringLiteral("0f1e2d3c-4b5a-4968-8776-655443322111"), another},
        {QJsonValue::Undefined, another},
    };
    for (const auto &[recordingId, sentence] : rows) {
        SCOPED_TRACE(recordingId.toString().toStdString());
        const auto session = finished([](EventParts &parts) {
            parts.retryRecordingID = kEventsRetryRecordingID;
            parts.retrySourceByteLength = 4'800;
        });
        QJsonObject members;
        // An undefined value stands for an event without this member.
        if (!recordingId.isUndefined())
            members.insert("recordingId", recordingId);
        EXPECT_EQ(refusal(*session, hostedFinal("again", members)), sentence);
    }
}

TEST_F(HostedStreamingEventsTest, AnErrorEventReportsItsDiagnosticThenItsStateThenEndsFinish)
{
    struct Row {
        QJsonValue code;
        HostedStreamingFailureDiagnostic::Code classified;
        std::string sentence;
        LiveTranscriptionState state;
    };
    // Codes are matched in any letter case, as "no_speech" shows. A code that is no string, such
    // as 429, counts as unknown and gets the general sentence.
    const Row rows[] = {
        {"no_speech", HostedStreamingFailureDiagnostic::Code::noSpeech,
         "No speech was detected in this recording. Your captured audio remains on this computer.",
         LiveTranscriptionState::noSpeech()},
        {"BILLING_QUOTA", HostedStreamingFailureDiagnostic::Code::billingQuota,
         "Your hosted transcription allowance is used up. Open Account & billing to add more, or switch to Local mode. "
         "Your captured audio stays on this computer.",
         LiveTranscriptionState::billingIssue()},
        {"QUOTA_EXCEEDED", HostedStreamingFailureDiagnostic::Code::quotaExceeded,
         "Cloud recording is temporarily limited. Stop any other active cloud recording and try again shortly. Your "
         "captured audio stays on this computer.",
         LiveTranscriptionState::unavailable()},
        {429, HostedStreamingFailureDiagnostic::Code::unknown,
         "The hosted provider could not finish this recording. Your captured audio remains on this computer.",
         LiveTranscriptionState::unavailable()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.sentence);
        // Both callbacks write to this one list, which is how their order can be compared.
        std::vector<std::string> order;
        std::vector<HostedStreamingFailureDiagnostic> diagnostics;
        const auto session = listening([&](EventParts &parts) {
            parts.onFailure = [&](const HostedStreamingFailureDiagnostic &diagnostic) {
                order.push_back("failure");
                diagnostics.push_back(diagnostic);
            };
        });
        apply(*session, {hostedEvent("session.ready")});
        session->appendPCM(QByteArray(48'000, '\x01'));
        ASSERT_TRUE(settle([&] { return sentAudio().size() == 2; }));
        // Half of the audio, so that the bytes sent and the bytes acknowledged differ in the
        // diagnostic and cannot be mixed up unnoticed.
        apply(*session, {hostedAck(24'000, 24'000)});
        // Called before the error arrives: it ends the input, so input.finish goes out, and leaves
        // a caller waiting for the outcome.
        const SharedTask<RecordingProviderResult> waiting = finishing(*session);
        ASSERT_TRUE(settle([&] { return finishesSent() == 1; }));
        // Notes whether finish() had already been answered when the state was reported, which
        // would be the wrong way round.
        onState = [&](const LiveTranscriptionState &) { order.push_back(waiting.isFinished() ? "state after finish" : "state"); };

        sockets.last().deliver(QString::fromUtf8(QJsonDocument(hostedEvent("error", {{"code", row.code}})).toJson()));
        const auto outcome = outcomeOf(waiting);
        ASSERT_TRUE(outcome.errorAs<ProductError>());
        EXPECT_EQ(outcome.productError(), row.sentence);
        // One report of each, and the state came while finish() was still waiting.
        EXPECT_EQ(order, (std::vector<std::string>{"failure", "state"}));
        EXPECT_EQ(reportedStates().back(), row.state);
        // The diagnostic shows the session as it stood when the error came: ready, 48,000 bytes
        // sent, 24,000 acknowledged and input.finish out.
        EXPECT_EQ(diagnostics, (std::vector{HostedStreamingFailureDiagnostic{row.classified, true, 48'000, 24'000, true}}));
        // The callback refers to variables of this row, which end with it.
        onState = nullptr;
    }
}

// The token goes to whoever renews it, so that the next hosted call does not send it again.
TEST_F(HostedStreamingEventsTest, AnErrorEventRefusingTheCredentialHandsItsTokenOnAndAsksForAnotherTry)
{
    const std::string renew = "Your hosted session had to be renewed. Your captured audio remains on this computer. Try again.";
    struct Row {
        const char *code;
        // Whether anyone is told of a refused token, which decides between trying again and
        // signing in again.
        bool observed;
        // A renewal went out and waits for its confirmation.
        bool renewing;
        std::string sentence;
        QStringList told;
    };
    // Four codes refuse the token, in any letter case. With a renewal under way the token handed
    // on is the new one, not the one the connection opened with. A revoked session is treated as a
    // general failure and hands on nothing.
    const Row rows[] = {
        {"SESSION_EXPIRED", true, false, renew, {"access-token"}},
        {"unauthorized", true, false, renew, {"access-token"}},
        {"TOKEN_EXPIRED", true, true, renew, {"renewed-token"}},
        {"AUTH_EXPIRED", true, false, renew, {"access-token"}},
        // Nobody to renew it: only a new sign-in replaces it.
        {"SESSION_EXPIRED", false, false, "Your hosted session expired. Sign in again.", {}},
        {"SESSION_REVOKED", true, false,
         "The hosted provider could not finish this recording. Your captured audio remains on this computer.", {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.code) + (row.observed ? "" : " unobserved") + (row.renewing ? " renewing" : ""));
        QStringList told;
        // Without an observer the callback stays unset, which the session has to notice for
        // itself.
        const auto session = listening([&](EventParts &parts) {
            if (row.observed)
                parts.credentialRefused = [&told](const QString &token) { told.append(token); };
        });
        apply(*session, {hostedEvent("session.ready")});
        if (row.renewing)
            HostedStreamingSessionAccess::expectAuthorization(*session, QStringLiteral("renewed-token"));
        EXPECT_EQ(refusal(*session, hostedEvent("error", {{"code", row.code}})), row.sentence);
        // The whole list is compared, so a token handed on twice would fail as well.
        EXPECT_EQ(told, row.told);
    }
}

TEST_F(HostedStreamingEventsTest, AnErrorEventLeavesOneLineInTheSystemLogByDefault)
{
    std::vector<std::pair<QString, QString>> lines;
    // The sink belongs to the whole program, so the previous one is kept and put back below.
    const ProductSystemLog::Sink previous = ProductSystemLog::setSink(
        [&](const QString &category, const QString &text) { lines.emplace_back(category, text); });
    // Sets no onFailure callback, so the session falls back on its default, the system log.
    const auto session = makeSession();
    ASSERT_TRUE(settle([&] { return !sockets.made.empty() && sockets.last().isReceiving(); }));
    sockets.last().deliver(QString::fromUtf8(QJsonDocument(hostedEvent("error", {{"code", "NOT_FOUND"}})).toJson()));
    // Waiting for the outcome makes sure that the error has been dealt with before the lines are
    // compared.
    EXPECT_EQ(outcomeOf(finishing(*session)).productError(),
              "The hosted provider could not finish this recording. Your captured audio remains on this computer.");
    // Put back before `lines`, which the sink refers to, goes out of scope.
    ProductSystemLog::setSink(previous);
    // Exactly one line. The error came before a ready and before any audio, so its counts are 0
    // and both flags are false.
    EXPECT_EQ(lines, (std::vector<std::pair<QString, QString>>{
                         {"hosted-transcription", "code=NOT_FOUND ready=false sentBytes=0 ackedBytes=0 finishSent=false"}}));
}

} // namespace
