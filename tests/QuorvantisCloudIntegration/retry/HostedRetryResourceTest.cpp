// SPDX-License-Identifier: GPL-3.0-or-later
// The retry attempt resource: the checks every answer passes before it is believed, and the
// requests against the hosted double.
#include "HostedTranscriptionRetrierFixture.h"

#include <QuorvantisFoundation/Json.h>
#include <QuorvantisFoundation/UserFacingError.h>

#include <tests/doubles/http-stand-in/HttpFault.h>

#include <cmath>

namespace hosted_retry_resource_test {

using Kind = TranscriptionRetryError::Kind;
using Envelope = HostedTranscriptionRetrier::Envelope;
using RemoteRecording = HostedTranscriptionRetrier::RemoteRecording;

// Revisions are 64 characters in lower case; a table below shows that a single upper-case letter
// gets one refused.
const QString kRevision = QString(64, u'a');

// The helpers build an attempt and a recording that agree with each other, so a test can spoil one
// field and know what caused the refusal. GoogleTest creates the fixture anew for each test, so
// evidence and pending results do not carry over between tests, though they do between the rows of
// one table.
class HostedRetryResourceTest : public HostedTranscriptionRetrierFixture {
protected:
    // The service's copy of the test's recording, at the admitted duration.
    static QJsonObject remoteRecording(const QString &transcript = QStringLiteral("Hello again."))
    {
        // At 48 bytes per millisecond, 48,001 bytes last 1000.0208… ms. The divisor has to be a
        // floating-point number, since integer division would give 1000 and the attempt check
        // refuses that as another duration.
        return QJsonObject{
            {QStringLiteral("id"), QLatin1String(recordingId)},
            {QStringLiteral("transcript"), transcript},
            {QStringLiteral("durationMs"), 48'001 / 48.0},
            {QStringLiteral("transcriptionRevision"), kRevision},
        };
    }

    // attemptOf() alone leaves the result revision out. Here it equals the revision in
    // remoteRecording(), the match completed() asks for before it gives out the transcript.
    static QJsonObject finishedAttempt(const TranscriptionRetryEntry &journaled, const QString &state = QStringLiteral("completed"))
    {
        QJsonObject attempt = attemptOf(journaled, state);
        attempt.insert(QStringLiteral("resultRevision"), kRevision);
        return attempt;
    }

    // The description of the error `outcome` ended in.
    template<typename T>
    static std::string sentenceOf(const CloudOutcome<T> &outcome)
    {
        // The result is empty both for a success and for an error of another type, so comparing it
        // with a sentence fails in either case.
        const auto error = outcome.template errorAs<UserFacingError>();
        return error ? error->description().toStdString() : std::string();
    }

    std::unique_ptr<ScriptedRetrier> retrier = makeRetrier();
};

TEST_F(HostedRetryResourceTest, AnAttemptIsAcceptedOnlyWhenItMatchesTheJournalEntry)
{
    // Key and value are captured by copy because the returned function runs later, in the loop
    // over the rows, when this call's parameters are gone.
    const auto with = [](const char *key, const QJsonValue &value) {
        return [key, value](QJsonObject &attempt) { attempt.insert(QLatin1String(key), value); };
    };
    const auto without = [](const char *key) { return [key](QJsonObject &attempt) { attempt.remove(QLatin1String(key)); }; };
    struct Row {
        const char *name;
        std::function<void(QJsonObject &)> change;
        // Chooses the journal entry's kind: with a finish time-out, the provider, model, intent
        // and expected revision must equal the admitted ones.
        bool withFinishTimeout;
        bool accepted;
    };
    // Ids are compared without regard to case, while digests, revisions and states must match
    // exactly. The lengths sit on the limits: "p" + 62 + "-" makes 64 characters for a provider,
    // and the 12 characters of "org/name:v2@" + 88 make 100 for a model. The shape of provider,
    // model and intent is checked even without a finish time-out, as the malformed ones are
    // refused there too.
    const Row rows[] = {
        {"the answer as admitted", [](QJsonObject &) {}, true, true},
        {"an attempt id in upper case", with("attemptId", QString::fromLatin1(attemptId).toUpper()), true, true},
        {"a recording id in upper case", with("recordingId", QString::fromLatin1(recordingId).toUpper()), true, true},
        {"another attempt", with("attemptId", QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-000000000000")), false, false},
        {"a digest in upper case", with("sourceSHA256", QStringLiteral("AB") + QString(62, u'c')), false, false},
        {"another length", with("sourceByteLength", 48'000), false, false},
        {"another duration", with("durationMs", 1000.0), false, false},
        {"the state \"Completed\"", with("state", QStringLiteral("Completed")), false, false},
        {"an empty state", with("state", QString()), false, false},
        {"an unlisted state", with("state", QStringLiteral("paused")), false, false},
        {"a listed state", with("state", QStringLiteral("cancel_requested")), false, true},
        {"a provider of 65 characters", with("provider", QStringLiteral("p") + QString(64, u'x')), false, false},
        {"a provider of 64 lower-case characters", with("provider", QStringLiteral("p") + QString(62, u'x') + u'-'), false, true},
        {"a provider starting with a digit", with("provider", QStringLiteral("9lives")), false, false},
        {"a provider with an upper-case letter", with("provider", QStringLiteral("hostedFast")), false, false},
        {"a model of 101 characters", with("model", QString(101, u'm')), false, false},
        {"a model of 100 characters with / : @", with("model", QStringLiteral("org/name:v2@") + QString(88, u'm')), false, true},
        {"a model with a space", with("model", QStringLiteral("model one")), false, false},
        {"the intent \"recover\"", with("intent", QStringLiteral("recover")), false, false},
        {"a result revision with one upper-case letter", with("resultRevision", QStringLiteral("A") + QString(63, u'a')), false, false},
        // Without a finish time-out the choices of the service are not compared with the admission.
        {"another provider, model, intent and expected revision",
         [](QJsonObject &attempt) {
             // All four values are well formed, so only a comparison with the admission could
             // refuse them.
             attempt.insert(QStringLiteral("provider"), QStringLiteral("other"));
             attempt.insert(QStringLiteral("model"), QStringLiteral("other"));
             attempt.insert(QStringLiteral("intent"), QStringLiteral("retranscribe"));
             attempt.insert(QStringLiteral("expectedRevision"), QString(64, u'9'));
         },
         false, true},
        {"another provider, with a finish time-out", with("provider", QStringLiteral("other")), true, false},
        {"another model, with a finish time-out", with("model", QStringLiteral("other")), true, false},
        {"an intent not admitted, with a finish time-out", with("intent", QStringLiteral("retranscribe")), true, false},
        {"another expected revision, with a finish time-out", with("expectedRevision", QString(64, u'9')), true, false},
        {"no provider, with a finish time-out", without("provider"), true, false},
    };
    for (const Row &row : rows) {
        const TranscriptionRetryEntry journaled = entry(row.withFinishTimeout);
        QJsonObject attempt = attemptOf(journaled);
        row.change(attempt);
        // The retrier is shared by the rows, so the evidence here is that of the last accepted
        // row. For the provider of 65 characters, for example, it still has the state
        // "cancel_requested". A refused answer must not replace it.
        const std::optional<TranscriptionRetryEvidence> before = retrier->evidence();
        const std::optional<Kind> error = retryErrorOf([&] { retrier->validate(envelopeOf(attempt), journaled); });
        EXPECT_EQ(error, row.accepted ? std::nullopt : std::optional(Kind::changed)) << row.name;
        if (!row.accepted) {
            EXPECT_EQ(retrier->evidence(), before) << row.name;
        }
    }
}

TEST_F(HostedRetryResourceTest, EvidenceTakesTheIdentityFromTheEntryAndTheOutcomeFromTheAttempt)
{
    const TranscriptionRetryEntry journaled = entry();
    // The entry must be one without a finish time-out, because the other provider and intent set
    // below would otherwise be refused before any evidence is recorded.
    QJsonObject attempt = finishedAttempt(journaled, QStringLiteral("reconciled"));
    attempt.insert(QStringLiteral("attemptId"), QString::fromLatin1(attemptId).toUpper());
    attempt.insert(QStringLiteral("recordingId"), QString::fromLatin1(recordingId).toUpper());
    attempt.insert(QStringLiteral("provider"), QStringLiteral("other-provider"));
    attempt.insert(QStringLiteral("intent"), QStringLiteral("retranscribe"));
    attempt.remove(QStringLiteral("model"));
    retrier->validate(envelopeOf(attempt), journaled);
    // Both ids appear in the journal's spelling although the answer had them in upper case. The
    // removed model stays empty and is not filled in from the admission, so the evidence shows
    // what the service reported.
    const TranscriptionRetryEvidence expected{
        .attemptId = QLatin1String(attemptId),
        .recordingId = QLatin1String(recordingId),
        .state = QStringLiteral("reconciled"),
        .sourceSHA256 = journaled.admission.sourceSHA256,
        .sourceByteLength = 48'001,
        .durationMs = 48'001 / 48.0,
        .provider = QStringLiteral("other-provider"),
        .model = std::nullopt,
        .intent = QStringLiteral("retranscribe"),
        .resultRevision = kRevision,
    };
    EXPECT_EQ(retrier->evidence(), expected);

    // An answer that cannot be decoded is the decoder's error.
    EXPECT_THROW(retrier->validate(R"({"recording":{}})", journaled), JsonError);
}

TEST_F(HostedRetryResourceTest, AFinishedAttemptGivesItsTranscriptOnlyWhenTheRecordingMatches)
{
    const TranscriptionRetryEntry journaled = entry();
    const double admitted = journaled.admission.durationMs;
    // Starts from a recording that matches in full and overwrites one member. Removing a member is
    // beyond it, hence the lambda that is called on the spot in the row without a revision.
    const auto recordingWith = [](const char *key, const QJsonValue &value) {
        QJsonObject recording = remoteRecording();
        recording.insert(QLatin1String(key), value);
        return recording;
    };
    // 2,000,000 bytes of UTF-8 in two-byte characters.
    const QString largest(1'000'000, QChar(0x00E9));
    struct Row {
        const char *name;
        QJsonObject attempt;
        std::optional<QJsonObject> recording;
        std::optional<QString> text; // none: refused
    };
    // The recording's duration may differ by 1 ms, unlike the attempt's, which is refused when it
    // is about 0.02 ms off. Its id is compared as a UUID, so upper case passes and text that is no
    // UUID does not. A blank transcript is refused, a no-break space counting as blank, but
    // leading spaces of a real one are kept. The size limit is in UTF-8 bytes: the largest text
    // has 1,000,000 characters, and one "!" more exceeds it.
    const Row rows[] = {
        {"a completed attempt", finishedAttempt(journaled), remoteRecording(), QStringLiteral("Hello again.")},
        {"a reconciled attempt", finishedAttempt(journaled, QStringLiteral("reconciled")), remoteRecording(),
         QStringLiteral("Hello again.")},
        {"an attempt still active", finishedAttempt(journaled, QStringLiteral("active")), remoteRecording(), std::nullopt},
        {"no recording", finishedAttempt(journaled), std::nullopt, std::nullopt},
        {"no result revision", attemptOf(journaled, QStringLiteral("completed")), remoteRecording(), std::nullopt},
        {"another recording revision", finishedAttempt(journaled), recordingWith("transcriptionRevision", QString(64, u'b')),
         std::nullopt},
        {"no recording revision",
         finishedAttempt(journaled),
         [&] {
             QJsonObject recording = remoteRecording();
             recording.remove(QStringLiteral("transcriptionRevision"));
             return recording;
         }(),
         std::nullopt},
        {"a recording 1 ms shorter", finishedAttempt(journaled), recordingWith("durationMs", admitted - 1),
         QStringLiteral("Hello again.")},
        {"a recording 1.5 ms shorter", finishedAttempt(journaled), recordingWith("durationMs", admitted - 1.5), std::nullopt},
        {"the same id in upper case", finishedAttempt(journaled),
         recordingWith("id", QString::fromLatin1(recordingId).toUpper()), QStringLiteral("Hello again.")},
        {"another recording", finishedAttempt(journaled), recordingWith("id", QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc96400")),
         std::nullopt},
        {"an id that is no UUID", finishedAttempt(journaled), recordingWith("id", QStringLiteral("recording-1")), std::nullopt},
        {"a transcript of spaces and line breaks", finishedAttempt(journaled),
         recordingWith("transcript", QStringLiteral("  \n \r\n\u00A0")), std::nullopt},
        {"a transcript with leading spaces", finishedAttempt(journaled), recordingWith("transcript", QStringLiteral("   Hi.")),
         QStringLiteral("   Hi.")},
        {"a transcript of 2,000,000 bytes", finishedAttempt(journaled), recordingWith("transcript", largest), largest},
        {"a transcript of 2,000,001 bytes", finishedAttempt(journaled), recordingWith("transcript", largest + u'!'),
         std::nullopt},
    };
    for (const Row &row : rows) {
        // Clears what an accepted row left behind. Otherwise a refused row would find the earlier
        // result still pending and fail.
        retrier->pendingResult().reset();
        // validate() runs outside retryErrorOf(), so each row's envelope has to pass it, even the
        // one still active or without a recording. The refusals in this table therefore come from
        // completed().
        const Envelope envelope = retrier->validate(envelopeOf(row.attempt, row.recording), journaled);
        std::optional<QString> text;
        const std::optional<Kind> error = retryErrorOf([&] { text = retrier->completed(envelope, journaled); });
        if (row.text) {
            EXPECT_EQ(error, std::nullopt) << row.name;
            // Compared inside EXPECT_TRUE so that a failure does not print a transcript of two
            // million bytes.
            EXPECT_TRUE(text == row.text) << row.name;
            // The pending result names the recording and the attempt as the journal spells them,
            // also in the row where the service answers with the id in upper case.
            EXPECT_EQ(retrier->pendingResult(),
                      (HostedTranscriptionRetrier::PendingResult{QLatin1String(recordingId), QLatin1String(attemptId), kRevision}))
                << row.name;
        } else {
            EXPECT_EQ(error, Kind::changed) << row.name;
            // A refusal must leave nothing pending, or a later step could take an unaccepted
            // transcript for one that was delivered.
            EXPECT_EQ(retrier->pendingResult(), std::nullopt) << row.name;
        }
    }
}

TEST_F(HostedRetryResourceTest, ATranscriptNeedsAFiniteDuration)
{
    // The recordings are built by hand because JSON has no notation for infinity or NaN.
    const RemoteRecording endless{QLatin1String(recordingId), QStringLiteral("Text"), std::numeric_limits<double>::infinity(), kRevision};
    EXPECT_EQ(retryErrorOf([&] { ScriptedRetrier::text(endless, QLatin1String(recordingId)); }), Kind::changed);
    // NaN needs its own case: each ordered comparison with it is false, so a check that only
    // rejects durations outside a range would let it pass.
    const RemoteRecording unknown{QLatin1String(recordingId), QStringLiteral("Text"), std::nan(""), kRevision};
    EXPECT_EQ(retryErrorOf([&] { ScriptedRetrier::text(unknown, QLatin1String(recordingId)); }), Kind::changed);
}

TEST_F(HostedRetryResourceTest, TheServicesCopyOfARecordingIsReadAndItsIdentityChecked)
{
    // The outcome has two layers: `value` tells whether the call succeeded, and the optional
    // inside it whether the service has the recording.
    const auto fetch = [this](const QString &id) {
        return cloudOutcomeOf(SharedTask<std::optional<RemoteRecording>>(retrier->recording(id, {})));
    };
    const QString id = QLatin1String(recordingId);

    // Unknown to the service.
    const auto unknown = fetch(id);
    ASSERT_TRUE(unknown.value) << sentenceOf(unknown);
    // A 404 is an ordinary answer for recording() and becomes an empty optional. read() treats the
    // same status as a failure.
    EXPECT_FALSE(*unknown.value);

    // Stored under the same UUID in upper case.
    HostedRecordings::Recording stored;
    stored.id = id.toUpper();
    stored.transcript = QStringLiteral("  As the service has it.");
    stored.durationMs = 1000.0208333333334;
    stored.transcriptionRevision = kRevision;
    stored.provenance = QJsonObject{{QStringLiteral("originStation"), QStringLiteral("Desk")}};
    hosted.recordings.store(stored);
    const auto found = fetch(id);
    ASSERT_TRUE(found.value && *found.value) << sentenceOf(found);
    // The id comes back in the service's spelling. Only the comparison ignores case; the value is
    // not rewritten to the form that was asked for.
    EXPECT_EQ((*found.value)->id, id.toUpper());
    EXPECT_EQ((*found.value)->transcript, stored.transcript);
    EXPECT_EQ((*found.value)->durationMs, stored.durationMs);
    EXPECT_EQ((*found.value)->transcriptionRevision, kRevision);
    const auto gets = hosted.server().find("GET", "/api/v1/recordings/" + QByteArray(recordingId));
    // Two requests, one for the unknown recording and one for the stored one, both under the id as
    // the caller spelled it. The assertion also keeps last() from being called on an empty list.
    ASSERT_EQ(gets.size(), 2);
    EXPECT_EQ(gets.last().headers.value("authorization"), "Bearer " + token);

    // Another recording in the answer.
    QJsonObject other = stored.toJson();
    // The answer is well formed and has status 200, so only the id can give it away. Without that
    // check the caller would get another recording's text.
    other.insert(QStringLiteral("id"), QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc96400"));
    hosted.recordings.answer = HttpAnswer::json(200, QJsonDocument(QJsonObject{{QStringLiteral("recording"), other}}).toJson());
    EXPECT_EQ(fetch(id).errorAs<TranscriptionRetryError>(), TranscriptionRetryError(Kind::changed));

    // Any status but 404 is the HTTP layer's failure, unchanged.
    hosted.recordings.answer = HttpAnswer::json(410, R"({"error":"GONE"})");
    EXPECT_EQ(sentenceOf(fetch(id)), "The hosted API request failed (HTTP 410).");
}

TEST_F(HostedRetryResourceTest, RequestsCarryTheCredentialAndAJsonTypeOnlyWithABody)
{
    // Compact form, because the body the server received is compared with it byte for byte.
    const QByteArray admission = QJsonDocument(entry().admission.toJson()).toJson(QJsonDocument::Compact);
    const QString path = QStringLiteral("recordings/%1/transcription-retries").arg(QLatin1String(recordingId));
    // Neither outcome is examined, since the test is about what the server received and not about
    // whether the double accepts the admission.
    cloudOutcomeOf(SharedTask<QByteArray>(retrier->request(path, "POST", admission, {})));
    cloudOutcomeOf(SharedTask<QByteArray>(retrier->request(path + u'/' + QLatin1String(attemptId), "GET", std::nullopt, {})));
    const QList<HttpStandIn::Request> &requests = hosted.server().requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/api/v1/" + path.toLatin1());
    EXPECT_EQ(requests[0].headers.value("content-type"), "application/json");
    EXPECT_EQ(requests[0].headers.value("authorization"), "Bearer " + token);
    EXPECT_EQ(requests[0].body, admission);
    EXPECT_EQ(requests[1].method, "GET");
    // An absent body leaves the content type out altogether instead of sending an empty one.
    EXPECT_FALSE(requests[1].headers.contains("content-type"));
    EXPECT_EQ(requests[1].headers.value("authorization"), "Bearer " + token);
    // The credential is asked for again with each request rather than kept from the first.
    EXPECT_EQ(credentialRequests, 2);
}

TEST_F(HostedRetryResourceTest, ReadingTheAttemptValidatesTheAnswer)
{
    // With a finish time-out the answer also has to repeat the admitted provider, model, intent
    // and expected revision, so this goes through the strictest form of validate().
    const TranscriptionRetryEntry journaled = entry(true);
    const QByteArray path = "/api/v1/recordings/" + QByteArray(recordingId) + "/transcription-retries/" + QByteArray(attemptId);
    HttpFault answer;
    answer.replacement = HttpAnswer::json(200, envelopeOf(finishedAttempt(journaled), remoteRecording()));
    // The replacement serves one request. The second read below reaches the double's own handling.
    hosted.server().fault("GET", path, answer);
    const auto read = cloudOutcomeOf(SharedTask<Envelope>(retrier->read(journaled, {})));
    ASSERT_TRUE(read.value) << sentenceOf(read);
    EXPECT_EQ(read.value->attempt.state, QStringLiteral("completed"));
    ASSERT_TRUE(read.value->recording);
    // Evidence is recorded by validate(), so its presence shows that read() checked the answer
    // before returning it.
    EXPECT_EQ(retrier->evidence()->state, QStringLiteral("completed"));

    // The double knows no such attempt: its 404 passes through.
    const auto missing = cloudOutcomeOf(SharedTask<Envelope>(retrier->read(journaled, {})));
    EXPECT_EQ(sentenceOf(missing), "The hosted API request failed (HTTP 404).");
}

TEST_F(HostedRetryResourceTest, AnAnswerAboveTheLimitOrAfterTheCallerGaveUpIsDropped)
{
    const QByteArray path = "/api/v1/recordings/" + QByteArray(recordingId);
    HostedRecordings::Recording stored;
    stored.id = QLatin1String(recordingId);
    hosted.recordings.store(stored);

    // A chunked body does not announce its total length, so the limit can be noticed only by
    // counting bytes as they arrive.
    hosted.server().fault("GET", path, HttpFaults::chunkedBody(3'000'001));
    const auto oversized = cloudOutcomeOf(SharedTask<std::optional<RemoteRecording>>(retrier->recording(QLatin1String(recordingId), {})));
    EXPECT_EQ(sentenceOf(oversized), "The hosted API response exceeded its limit.");

    // The gate holds the answer back until the test opens it. It is shared because the fault on
    // the server and the test both use it.
    const auto gate = std::make_shared<HttpGate>();
    hosted.server().fault("GET", path, HttpFaults::stall(gate));
    CancellationSource caller;
    const SharedTask<std::optional<RemoteRecording>> reading(retrier->recording(QLatin1String(recordingId), caller.token()));
    // Waits until the request has reached the server. Cancelling sooner could end the call before
    // anything was sent, which is the separate case at the end.
    ASSERT_TRUE(runUntil([&] { return hosted.server().stalled() == 1; }));
    // The order matters: the caller gives up first and the answer is let go afterwards. Opened
    // first, the gate could let the read finish before the cancellation.
    caller.cancel();
    gate->open();
    EXPECT_TRUE(cloudOutcomeOf(reading).errorAs<CancellationError>());
    // The oversized and the stalled request make two. The same count after the next call shows
    // that an already cancelled token stops it before it reaches the server.
    EXPECT_EQ(hosted.server().count("GET", path), 2);

    // A caller cancelled before the request sends nothing.
    const auto early = cloudOutcomeOf(SharedTask<std::optional<RemoteRecording>>(retrier->recording(QLatin1String(recordingId), caller.token())));
    EXPECT_TRUE(early.errorAs<CancellationError>());
    EXPECT_EQ(hosted.server().count("GET", path), 2);
}

} // namespace hosted_retry_resource_test
