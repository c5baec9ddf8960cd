// SPDX-License-Identifier: GPL-3.0-or-later
#include <tests/support/FakeAudioPlayer.h>
#include <tests/support/ReadyTask.h>
#include "LibraryOperationTestSupport.h"

#include <QuorvantisProduct/model/LibraryMutationStatus.h>
#include <QuorvantisProduct/model/TranscriptionRetryError.h>

using namespace Qt::StringLiterals;

namespace {
using RetryState = TranscriptionRetryStatus::State;
using RetryRefusal = TranscriptionRetryError::Kind;
using Intent = TranscriptionRetryIntent;
using Transcription = RecordingTranscriptionState;

// Returns the kind of refusal, or nothing when the request was accepted, in which case a retry has
// really been started. Exceptions of other types pass through and fail the test.
std::optional<RetryRefusal> refusalOf(ProductSession &session, const QString &id, Intent intent)
{
    try {
        session.requestTranscriptionRetry(id, intent);
    } catch (const TranscriptionRetryError &refusal) {
        return refusal.kind();
    }
    return std::nullopt;
}

// The evidence names recording "a" whichever recording is retried. The tests compare it as a
// whole, to see whether the session kept what the driver reported, and do not expect its id to
// match that of the retry.
TranscriptionRetryEvidence evidence()
{
    return TranscriptionRetryEvidence {.attemptId = u"attempt-1"_s, .recordingId = u"a"_s, .state = u"done"_s,
        .sourceSHA256 = QString(64, u'0'), .sourceByteLength = 4800, .durationMs = 100};
}

// A complete recording "a" and a failed one "f".
struct RetryFixture : LibraryFixture {
    RetryFixture()
        : LibraryFixture({savedRecording(u"a"_s, Transcription::complete, u"Hello"_s),
            savedRecording(u"f"_s, Transcription::failed)})
    {
        driver->retryEvidence = evidence();
    }
};
}

TEST(ProductSessionTranscriptionRetry, TellsWhichRecordingsQualify)
{
    // The two answers exclude each other in every row. Recovering is for failed or interrupted
    // recordings; transcribing again is for complete ones, or for those without a state that
    // already have text. Both also need a saved recording with a local audio file.
    struct Case {
        const char *name;
        RecordingItem recording;
        bool recover;
        bool retranscribe;
    };
    // Takes the recording by value, so `failed` stays as it is and each row differs from it by one
    // change.
    const auto with = [](RecordingItem recording, const std::function<void(RecordingItem &)> &change) {
        change(recording);
        return recording;
    };
    const RecordingItem failed = savedRecording(u"a"_s, Transcription::failed);
    const QList<Case> cases {
        {"failed", failed, true, false},
        {"interrupted", savedRecording(u"a"_s, Transcription::interrupted), true, false},
        {"pending", savedRecording(u"a"_s, Transcription::pending, u"Hi"_s), false, false},
        {"complete", savedRecording(u"a"_s, Transcription::complete), false, true},
        {"no state, with text", savedRecording(u"a"_s, std::nullopt, u"Hi"_s), false, true},
        {"no state, no text", savedRecording(u"a"_s, std::nullopt), false, false},
        {"unsaved", with(failed, [](RecordingItem &item) { item.isSaved = false; }), false, false},
        {"no audio", with(failed, [](RecordingItem &item) { item.audioURL.reset(); }), false, false},
        {"remote audio",
            with(failed, [](RecordingItem &item) { item.audioURL = QUrl(u"https://example.org/a.wav"_s); }), false,
            false},
    };
    LibraryFixture fixture;
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Set anew in each round, because the round before ended by turning support off.
        fixture.driver->retrySupported = true;
        EXPECT_EQ(fixture.session->canRetryTranscription(testCase.recording), testCase.recover);
        EXPECT_EQ(fixture.session->canRetranscribe(testCase.recording), testCase.retranscribe);
        // Without support from the driver, both answers are no, whatever the recording looks like.
        fixture.driver->retrySupported = false;
        EXPECT_FALSE(fixture.session->canRetryTranscription(testCase.recording));
        EXPECT_FALSE(fixture.session->canRetranscribe(testCase.recording));
    }
}

TEST(ProductSessionTranscriptionRetry, RefusesRequestsThatCannotRunNow)
{
    struct Case {
        const char *name;
        std::function<void(RetryFixture &)> arrange;
        QString id;
        Intent intent;
        RetryRefusal refusal;
    };
    const auto nothing = [](RetryFixture &) {};
    // The first two rows ask for the wrong intent for the recording's state, and the third for an
    // id the library does not have. The others ask for a valid recovery of "f" that something else
    // in the session blocks.
    const QList<Case> cases {
        {"recover a complete recording", nothing, u"a"_s, Intent::recover, RetryRefusal::unavailable},
        {"retranscribe a failed recording", nothing, u"f"_s, Intent::retranscribe, RetryRefusal::unavailable},
        {"unknown id", nothing, u"missing"_s, Intent::recover, RetryRefusal::notFound},
        {"refresh running",
            [](RetryFixture &fixture) {
                // The answer has to be held before the refresh starts; otherwise the refresh could
                // finish and no longer block the retry. The rows for the deletion and the other
                // retry depend on the same order.
                fixture.driver->answer(Member::refresh).holds = true;
                fixture.session->refresh();
            },
            u"f"_s, Intent::recover, RetryRefusal::busy},
        {"mutation task held",
            [](RetryFixture &fixture) {
                fixture.driver->answer(Member::deleteRecording).holds = true;
                fixture.session->requestLibraryMutation(LibraryMutationStatus::Kind::deleteRecording, u"a"_s,
                    std::nullopt);
            },
            u"f"_s, Intent::recover, RetryRefusal::busy},
        {"unresolved capture", [](RetryFixture &fixture) { fixture.driver->unresolvedCapture = true; }, u"f"_s,
            Intent::recover, RetryRefusal::busy},
        {"unsaved recording", [](RetryFixture &fixture) { fixture.driver->unsavedRecordings = true; }, u"f"_s,
            Intent::recover, RetryRefusal::busy},
        {"another retry held",
            [](RetryFixture &fixture) {
                fixture.driver->answer(Member::retranscribe).holds = true;
                // The running retry belongs to "a" while the request is for "f": one retry blocks
                // the whole session, not just its own recording.
                fixture.session->requestTranscriptionRetry(u"a"_s, Intent::retranscribe);
            },
            u"f"_s, Intent::recover, RetryRefusal::busy},
        {"recording",
            [](RetryFixture &fixture) {
                fixture.driver->sendEvent(DriverEvent::snapshot(SessionSnapshot {.phase = RecordingPhase::starting}));
            },
            u"f"_s, Intent::recover, RetryRefusal::busy},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        RetryFixture fixture;
        testCase.arrange(fixture);
        // Taken after the arrangement, because in one row a retry is already running by then. A
        // refusal must leave that status as it was, not reset it.
        const TranscriptionRetryStatus before = fixture.session->transcriptionRetry();
        EXPECT_EQ(refusalOf(*fixture.session, testCase.id, testCase.intent), testCase.refusal);
        EXPECT_EQ(fixture.session->transcriptionRetry(), before);
        // This also holds in the row with a running retry, because that one transcribes again and
        // so goes through the other driver call.
        EXPECT_TRUE(fixture.driver->callsOf(Member::retryTranscription).isEmpty());
    }

    TemporaryPreferences hosted(inHostedMode);
    LibraryFixture hostedFixture({savedRecording(u"f"_s, Transcription::failed)}, hosted.store());
    // The recording would qualify and the driver is free; what is missing is an account, which
    // hosted mode needs.
    EXPECT_EQ(refusalOf(*hostedFixture.session, u"f"_s, Intent::recover), RetryRefusal::notSignedIn);

    RetryFixture viewFixture;
    // This entry takes the recording itself and turns the refusal into an error message, where
    // requestTranscriptionRetry throws. The first recording is the complete one, which cannot be
    // recovered.
    viewFixture.session->retryTranscription(viewFixture.session->recordings().first());
    EXPECT_EQ(viewFixture.session->errorMessage(),
        u"Retry transcription is available for saved failed or interrupted recordings."_s);
}

TEST(ProductSessionTranscriptionRetry, StartingClearsTheErrorAndStopsPlayback)
{
    RetryFixture fixture;
    ProductSession &session = *fixture.session;
    const auto player = std::make_shared<FakeAudioPlayer>(5);
    fixture.driver->answer(Member::playbackURL).playbackURL = QUrl::fromLocalFile(u"/recordings/a.wav"_s);
    session.makeAudioPlayer = [&player](const QUrl &) { return readyTask<std::shared_ptr<ProductAudioPlayer>>(player); };
    session.togglePlayback(session.recordings().first());
    // Playback starts through tasks, so the loop runs until it is really under way; otherwise the
    // later check that it stopped would prove nothing.
    ASSERT_TRUE(runUntil([&] { return session.playbackID() == u"a"_s; }));
    session.setErrorMessage(u"Earlier problem."_s);
    // Holding the driver call keeps the retry in its running state long enough to be checked.
    fixture.driver->answer(Member::retryTranscription).holds = true;

    const TranscriptionRetryStatus started = session.requestTranscriptionRetry(u"f"_s, Intent::recover);

    ASSERT_TRUE(started.operationId);
    // The operation id is new for each retry, so it is taken from the result; the comparison then
    // shows that the other fields are set as expected and that there is no error code or evidence
    // yet.
    EXPECT_EQ(started, (TranscriptionRetryStatus {.operationId = started.operationId, .recordingId = u"f"_s,
                           .state = RetryState::running}));
    EXPECT_EQ(session.errorMessage(), std::nullopt);
    EXPECT_EQ(session.playbackID(), std::nullopt);
    EXPECT_TRUE(player->stopped);
    EXPECT_TRUE(session.isRetryingTranscription());
    ASSERT_TRUE(fixture.holds(Member::retryTranscription));
    EXPECT_EQ(fixture.driver->callsOf(Member::retryTranscription).first().arguments, QStringList {u"f"_s});
    fixture.driver->release(Member::retryTranscription);
    // The session counts as retrying until the driver has returned, not just until the request has
    // been handed over.
    EXPECT_TRUE(fixture.workEnds());
    EXPECT_FALSE(session.isRetryingTranscription());
}

TEST(ProductSessionTranscriptionRetry, ACancelledRetryEndsOnceTheDriverReturns)
{
    RetryFixture fixture;
    ProductSession &session = *fixture.session;
    fixture.driver->answer(Member::retranscribe).holds = true;
    // The driver goes on after being cancelled, which makes the time between the request to cancel
    // and the real end visible.
    fixture.driver->answer(Member::retranscribe).honoursCancellation = false;
    const TranscriptionRetryStatus started = session.requestTranscriptionRetry(u"a"_s, Intent::retranscribe);
    const QUuid id = *started.operationId;
    ASSERT_TRUE(fixture.holds(Member::retranscribe));

    // Asking has an effect: unless the id is stale, this cancels the retry. It gives false when
    // the cancellation is accepted, and also for a refusal of another kind.
    const auto isStale = [&session](const QUuid &operationId) {
        try {
            session.cancelTranscriptionRetry(operationId);
        } catch (const TranscriptionRetryError &error) {
            EXPECT_EQ(error.description(), u"This transcription retry is no longer active."_s);
            return error.kind() == RetryRefusal::staleOperation;
        }
        return false;
    };
    // An id that belongs to no retry is refused and leaves the running one untouched, so the next
    // call is the one that cancels.
    EXPECT_TRUE(isStale(QUuid::createUuid()));
    EXPECT_FALSE(isStale(id));
    const TranscriptionRetryStatus cancelling {.operationId = id, .recordingId = u"a"_s, .state = RetryState::cancelling};
    EXPECT_EQ(session.transcriptionRetry(), cancelling);
    // Cancelling reaches the driver through the token of its call; the session does not end the
    // retry by itself.
    EXPECT_TRUE(fixture.driver->callsOf(Member::retranscribe).first().cancellation.isCancelled());
    // Cancelling twice is allowed and changes nothing more, because the operation stays active
    // until the driver returns.
    EXPECT_FALSE(isStale(id));
    EXPECT_EQ(session.transcriptionRetry(), cancelling);
    EXPECT_TRUE(session.isRetryingTranscription());

    fixture.driver->release(Member::retranscribe);
    EXPECT_TRUE(fixture.workEnds());
    // The driver ends without an error, yet the retry counts as cancelled because that was asked
    // for first. The evidence is still kept, while no notice claims success and no error is shown.
    EXPECT_EQ(session.transcriptionRetry(), (TranscriptionRetryStatus {.operationId = id, .recordingId = u"a"_s,
                                                .state = RetryState::cancelled, .errorCode = u"retry_cancelled"_s,
                                                .lastObservedAttempt = evidence()}));
    EXPECT_EQ(session.notice(), std::nullopt);
    EXPECT_EQ(session.errorMessage(), std::nullopt);
    // Once the retry has ended, its own id is stale as well.
    EXPECT_TRUE(isStale(id));
}

TEST(ProductSessionTranscriptionRetry, PublishesHowTheDriverCallEnded)
{
    struct Case {
        const char *name;
        QString id;
        Intent intent;
        // An empty pointer means that the driver call succeeds.
        std::exception_ptr error;
        RetryState state;
        std::optional<QString> errorCode;
        std::optional<QString> message;
        std::optional<QString> notice;
    };
    // Both failures share one error code and differ in their message: a changed recording asks for
    // a refresh, while the other failure suggests trying again. A cancellation coming from the
    // driver ends as cancelled although the user did not ask for it, and shows no message.
    const QList<Case> cases {
        {"recovered", u"f"_s, Intent::recover, {}, RetryState::completed, std::nullopt, std::nullopt,
            u"Transcription recovered. No text was pasted."_s},
        {"retranscribed", u"a"_s, Intent::retranscribe, {}, RetryState::completed, std::nullopt, std::nullopt,
            u"Transcription updated. Previous text was kept. No text was pasted."_s},
        {"recording changed", u"f"_s, Intent::recover,
            std::make_exception_ptr(TranscriptionRetryError(RetryRefusal::changed)), RetryState::failed, u"retry_failed"_s,
            u"The recording changed. Refresh Library before trying again. Its existing audio and text were "
            u"preserved."_s,
            std::nullopt},
        {"no speech", u"f"_s, Intent::recover, std::make_exception_ptr(TranscriptionRetryError(RetryRefusal::noSpeech)),
            RetryState::failed, u"retry_failed"_s,
            u"Transcription retry did not complete. The saved audio and existing text were preserved. Retry again to "
            u"reconcile any hosted result."_s,
            std::nullopt},
        {"cancelled by the driver", u"f"_s, Intent::recover, std::make_exception_ptr(CancellationError()),
            RetryState::cancelled, u"retry_cancelled"_s, std::nullopt, std::nullopt},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        RetryFixture fixture;
        // The intent decides which driver call is made, so the outcome has to be scripted on that
        // one, and before the request.
        const Member member = testCase.intent == Intent::recover ? Member::retryTranscription : Member::retranscribe;
        fixture.driver->answer(member).error = testCase.error;

        const TranscriptionRetryStatus started = fixture.session->requestTranscriptionRetry(testCase.id, testCase.intent);
        EXPECT_TRUE(fixture.workEnds());

        // The evidence is expected in every row, including those that failed or were cancelled.
        EXPECT_EQ(fixture.session->transcriptionRetry(),
            (TranscriptionRetryStatus {.operationId = started.operationId, .recordingId = testCase.id,
                .state = testCase.state, .errorCode = testCase.errorCode, .lastObservedAttempt = evidence()}));
        EXPECT_EQ(fixture.session->errorMessage(), testCase.message);
        EXPECT_EQ(fixture.session->notice(), testCase.notice);
        EXPECT_FALSE(fixture.session->isRetryingTranscription());
    }
}

TEST(ProductSessionTranscriptionRetry, AnAccountTransitionCancelsItAndTheLateSuccessChangesNothing)
{
    RetryFixture fixture;
    ProductSession &session = *fixture.session;
    fixture.driver->answer(Member::retryTranscription).holds = true;
    // Without this the call could end at the cancellation, and there would be no late success to
    // ignore.
    fixture.driver->answer(Member::retryTranscription).honoursCancellation = false;
    const TranscriptionRetryStatus started = session.requestTranscriptionRetry(u"f"_s, Intent::recover);
    ASSERT_TRUE(fixture.holds(Member::retryTranscription));

    session.setIsAccountTransitioning(true);
    // Unlike a cancellation by the user, the transition ends the retry at once, without a
    // cancelling state in between and without evidence.
    const TranscriptionRetryStatus cancelled {.operationId = started.operationId, .recordingId = u"f"_s,
        .state = RetryState::cancelled, .errorCode = u"retry_cancelled"_s};
    EXPECT_EQ(session.transcriptionRetry(), cancelled);
    // The published status is final, but the driver call is still running, so the session still
    // counts as retrying.
    EXPECT_TRUE(session.isRetryingTranscription());
    // The transition is over before the driver answers. The late result must therefore be dropped
    // because its retry was cancelled, not because a transition happens to be going on.
    session.setIsAccountTransitioning(false);

    fixture.driver->release(Member::retryTranscription);
    EXPECT_TRUE(fixture.workEnds());
    // Evidence from the late answer is not added either.
    EXPECT_EQ(session.transcriptionRetry(), cancelled);
    EXPECT_EQ(session.notice(), std::nullopt);
    EXPECT_FALSE(session.isRetryingTranscription());
}
