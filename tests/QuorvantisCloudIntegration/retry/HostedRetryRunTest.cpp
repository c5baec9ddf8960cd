// SPDX-License-Identifier: GPL-3.0-or-later
// The retry run against the hosted double: preconditions, the journal entry's checks, the recover
// shortcut, new attempts and what the run does with each attempt state it finds.
#include "HostedRetryRunFixture.h"

#include <QuorvantisFoundation/Uuid.h>

#include <tests/doubles/http-stand-in/HttpFault.h>

#include <QJsonArray>

#include <cmath>

namespace hosted_retry_run_test {

// The run's messages are compared word for word, so a change of wording in the product has to be
// made here too. This one answers runs that cannot begin, and also a journal that has no room for
// another recording.
const char *const kUnavailable = "Retry transcription is available for saved failed or interrupted recordings.";
// Shared answer for several cases below: a journal entry that does not match, a blank transcript
// on the service, a remote copy without revision, an admission answered with a failed end, and a
// local text that differs from the applied one.
const char *const kChanged = "The recording changed. Refresh Library before trying again. Its existing audio and text were preserved.";
const char *const kSettling = "The hosted retry is still settling. Retry later to reconcile this same attempt.";

class HostedRetryRunTest : public HostedRetryRunFixture {
protected:
    // Loads the journal while the fixture is being built, before the test body runs. A test that
    // puts its own journal on disk must therefore make a further retrier afterwards, since this
    // one would not have read it.
    std::unique_ptr<RunningRetrier> retrier = makeRetrier<RunningRetrier>();
};

TEST_F(HostedRetryRunTest, ARecordingThatCannotBeRetriedTouchesNothing)
{
    struct Row {
        const char *name;
        // Gets the row's own copies of the recording and the preferences, so it can spoil one
        // precondition and leave the rest valid.
        std::function<void(RecordingItem &, ProductPreferences &)> change;
        std::string sentence;
    };
    const Row rows[] = {
        {"local mode", [](RecordingItem &, ProductPreferences &preferences) { preferences.mode = TranscriptionMode::local; },
         kUnavailable},
        {"an id that is no UUID", [](RecordingItem &recording, ProductPreferences &) { recording.id = QStringLiteral("recording-1"); },
         kUnavailable},
        {"no audio", [](RecordingItem &recording, ProductPreferences &) { recording.audioURL.reset(); }, kUnavailable},
        {"a missing audio file",
         [](RecordingItem &recording, ProductPreferences &) { recording.audioURL = QUrl::fromLocalFile(QStringLiteral("/nonexistent.wav")); },
         "The original saved audio is not available on this computer."},
    };
    for (const Row &row : rows) {
        // Made anew for each row; otherwise the id or audio spoilt by one row would still be
        // spoilt in the next, and the sentence could come from the wrong check.
        RecordingItem recording = item();
        ProductPreferences preferences = hostedPreferences();
        row.change(recording, preferences);
        EXPECT_EQ(sentenceOf(retry(*retrier, TranscriptionRetryIntent::recover, recording, preferences)), row.sentence) << row.name;
    }
    // Audio that is not the canonical capture WAV.
    writeWav(payloadBytes, 16000);
    // Gives the same sentence as a missing file. This case comes after the rows because it
    // overwrites the fixture's WAV, which they need intact.
    EXPECT_EQ(sentenceOf(retry(*retrier)), "The original saved audio is not available on this computer.");
    // Covers the four rows and the rewritten WAV together: the refusals come before the first
    // request to the service and before the journal is written.
    EXPECT_TRUE(hosted.server().requests().isEmpty());
    EXPECT_TRUE(journalBytes().isEmpty());
}

TEST_F(HostedRetryRunTest, TheFirstRunJournalsTheAttemptBeforeAdmittingItAndReturnsTheServicesText)
{
    // Filled in while the server handles the POST, not after the run, so that it shows the order:
    // had the entry been journaled after the admission was sent, this would be empty.
    std::optional<TranscriptionRetryEntry> onDiskAtAdmission;
    hosted.server().observe([&](const HttpStandIn::Request &request) {
        if (request.method == "POST")
            onDiskAtAdmission = journaled();
    });
    // The upper-case preference is deliberate: the admission must carry it as "en", which is
    // checked below.
    const auto outcome = retry(*retrier, TranscriptionRetryIntent::recover, item(), hostedPreferences(QStringLiteral("EN")));
    ASSERT_TRUE(outcome.value) << sentenceOf(outcome);
    EXPECT_EQ(*outcome.value, hosted.retries.script.transcript);

    ASSERT_TRUE(onDiskAtAdmission);
    const TranscriptionRetryEntry written = *onDiskAtAdmission;
    const TranscriptionRetryAdmission &admission = written.admission;
    EXPECT_EQ(written.api, hosted.apiBase());
    EXPECT_EQ(written.wavSHA256, RetainedTranscriptionAudio(QUrl::fromLocalFile(wavPath)).wavSHA256());
    EXPECT_EQ(written.savedAudioFinishTimeoutMs, 120'000);
    EXPECT_EQ(written.originStation, QStringLiteral("desk-1"));
    EXPECT_EQ(written.appliedResultRevision, std::nullopt);
    // Parsing the id and writing it back in lower case must give the same text, which proves in
    // one step that it is a UUID and that it was journaled in lower case.
    EXPECT_EQ(uuidText(*parseUuid(admission.attemptId), UuidCase::Lower), admission.attemptId);
    EXPECT_EQ(admission.sourceByteLength, payloadBytes);
    EXPECT_EQ(admission.durationMs, 1000.0);
    EXPECT_EQ(admission.title, QStringLiteral("Standup notes"));
    EXPECT_EQ(admission.recordedAt, QStringLiteral("2026-03-04T05:06:07Z"));
    EXPECT_EQ(admission.language, QStringLiteral("en"));
    EXPECT_EQ(admission.provider, QStringLiteral("file-one"));
    EXPECT_EQ(admission.model, QStringLiteral("file-1"));
    // Nothing was stored on the service here, so there is no revision to expect. When a copy
    // exists, a new attempt carries that copy's revision, as the test of resumed states checks.
    EXPECT_EQ(admission.expectedRevision, std::nullopt);
    // A recover is journaled as no intent at all, not as the word "recover"; an entry holding that
    // word is refused as changed. A retranscribe is written out.
    EXPECT_EQ(admission.intent, std::nullopt);
    // Comparing with a list of one element checks two things: the attempt was admitted exactly
    // once, and the body sent is the one built from the entry that was on disk at that moment.
    EXPECT_EQ(hosted.retries.admissions(QLatin1String(recordingId)), QList<QByteArray>{admissionBody(written)});

    // The saved audio went through a retry-mode stream of that attempt, which is gone now.
    ASSERT_EQ(hosted.stream.sessions().size(), 1U);
    const QJsonObject start = hosted.stream.sessions().front().messages(QStringLiteral("session.start")).value(0);
    EXPECT_EQ(start.value(QStringLiteral("retryAttemptId")).toString(), admission.attemptId);
    EXPECT_EQ(hosted.stream.sessions().front().audioBytes, payloadBytes);
    EXPECT_EQ(retrier->stream(), nullptr);
    // The result stays pending under its attempt id after the run has returned the text, so the
    // text can still be traced to the attempt that produced it.
    EXPECT_EQ(retrier->pendingResult()->attemptID, admission.attemptId);
}

TEST_F(HostedRetryRunTest, ARecordingTheServiceHoldsWholeIsRecoveredFromItsCopy)
{
    struct Row {
        const char *name;
        // To be compared with the local audio's 1000 ms.
        double remoteDurationMs;
        QString transcript;
        std::optional<QString> text; // none: the changed sentence
    };
    // The local audio lasts 1000 ms, so 999 shows that a copy one millisecond short still counts
    // as whole. The last row shows that whitespace is no transcript: the run then refuses and does
    // not start an attempt on its own.
    const Row rows[] = {
        {"as long", 1000, QStringLiteral("Kept."), QStringLiteral("Kept.")},
        {"a millisecond shorter", 999, QStringLiteral("Kept."), QStringLiteral("Kept.")},
        {"a blank transcript", 1000, QStringLiteral(" \n"), std::nullopt},
    };
    for (const Row &row : rows) {
        HostedRecordings::Recording remote;
        remote.id = QLatin1String(recordingId);
        remote.durationMs = row.remoteDurationMs;
        remote.transcript = row.transcript;
        remote.transcriptionRevision = QLatin1String(revision);
        hosted.recordings.store(remote);
        const auto outcome = retry(*retrier);
        if (row.text) {
            // Compares the two optionals without dereferencing, so a run that failed is reported
            // with the row's name and does not read an empty value.
            EXPECT_EQ(outcome.value, row.text) << row.name;
        } else {
            EXPECT_EQ(sentenceOf(outcome), kChanged) << row.name;
        }
    }
    // Checked after all the rows: neither the shortcut nor the blank transcript admits an attempt
    // or leaves a journal entry.
    EXPECT_EQ(hosted.server().count("POST", retriesPath()), 0);
    EXPECT_TRUE(journalBytes().isEmpty());
}

TEST_F(HostedRetryRunTest, AnAdmissionThatNeverArrivedIsSentAgainByteForByte)
{
    // The connection drops before the service sees the admission.
    HttpFault unseen;
    // The replacement answer stands in for the service's own handling, so the double does not
    // register the attempt. The drop then keeps even that answer from the client, which cannot
    // tell whether its admission arrived.
    unseen.replacement = HttpAnswer::json(503, "{}");
    unseen.drop = HttpFault::Drop::beforeStatus;
    hosted.server().fault("POST", retriesPath(), unseen);
    const auto lost = retry(*retrier);
    ASSERT_FALSE(lost.value);
    // The entry must outlive the failed admission, as it is what the next run sends again.
    const std::optional<TranscriptionRetryEntry> kept = journaled();
    ASSERT_TRUE(kept);
    // Confirms the premise of the test: the service really does not know the attempt, so the
    // second run has to admit it and cannot merely read its result.
    EXPECT_FALSE(hosted.retries.attempt(kept->admission.attemptId));

    // A new retrier knows just what it loads from disk, as after a restart of the program.
    auto next = makeRetrier<RunningRetrier>();
    const auto outcome = retry(*next);
    ASSERT_TRUE(outcome.value) << sentenceOf(outcome);
    const auto admissions = hosted.server().find("POST", retriesPath());
    ASSERT_EQ(admissions.size(), 2);
    // The attempt was read (and not found) just before the second admission.
    const QList<HttpStandIn::Request> &requests = hosted.server().requests();
    // Ends as the index of the last POST in the whole request log. The assertion that it is above
    // 0 also protects the look at the request before it.
    qsizetype second = 0;
    for (qsizetype index = 0; index < requests.size(); ++index) {
        if (requests[index].method == "POST")
            second = index;
    }
    ASSERT_GT(second, 0);
    EXPECT_EQ(requests[second - 1].path, retriesPath() + '/' + kept->admission.attemptId.toLatin1());
    EXPECT_EQ(admissions[0].body, admissionBody(*kept));
    // The same attempt id with the same body lets both admissions stand for one attempt. A body
    // built afresh could differ, for instance if the preferences had changed between the runs.
    EXPECT_EQ(admissions[1].body, admissions[0].body);
    EXPECT_EQ(journaled(), kept);
}

TEST_F(HostedRetryRunTest, AJournalEntryThatNoLongerMatchesChangesNothing)
{
    storeRemote();
    struct Row {
        const char *name;
        std::function<void(TranscriptionRetryEntry &)> change;
        // Whether the run goes on with the changed entry. If not, it must stop before its first
        // request and leave the entry as it is.
        bool accepted;
    };
    // Each row changes one field of an otherwise matching entry. The finish time-out is tested on
    // both sides of its limits: 0 and 600,001 ms are refused, 600,000 ms is accepted, and so is
    // none. The duration is compared exactly, so even the next representable double above it
    // counts as a change.
    const Row rows[] = {
        {"an attempt id that is no UUID", [](TranscriptionRetryEntry &e) { e.admission.attemptId = QStringLiteral("attempt-1"); }, false},
        {"a finish time-out of 0", [](TranscriptionRetryEntry &e) { e.savedAudioFinishTimeoutMs = 0; }, false},
        {"a finish time-out of 600,001", [](TranscriptionRetryEntry &e) { e.savedAudioFinishTimeoutMs = 600'001; }, false},
        {"another API base", [](TranscriptionRetryEntry &e) { e.api = QStringLiteral("https://api.example.test/v1/"); }, false},
        {"another WAV digest", [](TranscriptionRetryEntry &e) { e.wavSHA256 = QString(64, u'0'); }, false},
        {"a duration off in the last bit",
         [](TranscriptionRetryEntry &e) { e.admission.durationMs = std::nextafter(e.admission.durationMs, 2000.0); }, false},
        {"an intent \"recover\"", [](TranscriptionRetryEntry &e) { e.admission.intent = QStringLiteral("recover"); }, false},
        {"a finish time-out of 600,000", [](TranscriptionRetryEntry &e) { e.savedAudioFinishTimeoutMs = 600'000; }, true},
        {"no finish time-out", [](TranscriptionRetryEntry &e) { e.savedAudioFinishTimeoutMs.reset(); }, true},
    };
    for (const Row &row : rows) {
        TranscriptionRetryEntry stored = entryForAudio();
        // Every row needs an id the service has not met, or a later accepted row would resume an
        // earlier row's attempt. It is set before the row's change, which in the first row
        // replaces it with an invalid one.
        stored.admission.attemptId = newUuidText(UuidCase::Lower);
        row.change(stored);
        // Must come before the retrier is made, which loads the journal as it is constructed.
        journalOnDisk({{QLatin1String(recordingId), stored}});
        auto fresh = makeRetrier<RunningRetrier>();
        // The server's log goes on growing over the rows, so each row compares with its own
        // starting count and not with zero.
        const qsizetype requestsBefore = hosted.server().requests().size();
        const auto outcome = retry(*fresh);
        if (row.accepted) {
            // Unknown to the service: admitted again as journaled.
            EXPECT_TRUE(outcome.value) << row.name << ": " << sentenceOf(outcome);
            EXPECT_EQ(hosted.retries.admissions(QLatin1String(recordingId)).last(), admissionBody(stored)) << row.name;
        } else {
            EXPECT_EQ(sentenceOf(outcome), kChanged) << row.name;
            EXPECT_EQ(hosted.server().requests().size(), requestsBefore) << row.name;
            // A refused entry is neither repaired nor removed; the run leaves the decision to a
            // refresh of the Library.
            EXPECT_EQ(journaled(), stored) << row.name;
        }
    }
}

TEST_F(HostedRetryRunTest, ANewAttemptIsRefusedBeforeAnythingIsWritten)
{
    struct Row {
        const char *name;
        // Runs after the loop has put the service back to its starting state, and so may change
        // the recording answer or either document without undoing it.
        std::function<void()> prepare;
        TranscriptionRetryIntent intent;
        std::string sentence;
    };
    const Row rows[] = {
        {"a remote copy without revision",
         [this] {
             // Lifts the 404 that the loop has just set; otherwise the copy stored on the next
             // line would not be seen.
             hosted.recordings.answer.reset();
             storeRemote(QStringLiteral("Short."), false);
         },
         TranscriptionRetryIntent::retranscribe, kChanged},
        {"a retranscribe of a recording the service lacks", [] {}, TranscriptionRetryIntent::retranscribe, kChanged},
        {"a service without saved-file transcription",
         [this] {
             // Saved-file transcription is announced in two places, the capabilities of the
             // version document and the catalog's savedAudio part. Both are taken out, so that the
             // service looks consistently like one without it.
             QJsonObject version = QJsonDocument::fromJson(hosted.versionDocument).object();
             QStringList capabilities = version.value(QStringLiteral("capabilities")).toVariant().toStringList();
             capabilities.removeOne(QStringLiteral("saved-audio-file-transcription"));
             capabilities.removeOne(QStringLiteral("saved-audio-retranscribe"));
             version.insert(QStringLiteral("capabilities"), QJsonArray::fromStringList(capabilities));
             hosted.versionDocument = QJsonDocument(version).toJson();
             QJsonObject catalog = QJsonDocument::fromJson(hosted.providersDocument).object();
             catalog.remove(QStringLiteral("savedAudio"));
             hosted.providersDocument = QJsonDocument(catalog).toJson();
         },
         TranscriptionRetryIntent::recover, "This hosted service does not support saved-file transcription yet."},
    };
    // The last row edits both documents, so the originals are kept for restoring them before every
    // row and again for the checks after the loop.
    const QByteArray version = hosted.versionDocument;
    const QByteArray catalog = hosted.providersDocument;
    for (const Row &row : rows) {
        // The service does not have the recording unless the row says so.
        hosted.recordings.answer = HttpAnswer::json(404, R"({"error":"NOT_FOUND"})");
        hosted.versionDocument = version;
        hosted.providersDocument = catalog;
        row.prepare();
        // No row writes a journal entry, so the one retrier can serve them all; each run starts
        // from an empty journal.
        EXPECT_EQ(sentenceOf(retry(*retrier, row.intent)), row.sentence) << row.name;
    }

    // A provider the catalog cannot use for saved audio.
    hosted.versionDocument = version;
    hosted.providersDocument = catalog;
    ProductPreferences preferences = hostedPreferences();
    // Differs from the row without saved-file transcription: the service offers it here, but the
    // selected provider does not, and the sentence points to the setting instead.
    preferences.hostedProvider = QStringLiteral("stream-one");
    EXPECT_EQ(sentenceOf(retry(*retrier, TranscriptionRetryIntent::recover, item(), preferences)),
              "The selected provider cannot transcribe saved audio. Choose Recommended in Transcription settings or use Local mode.");

    // Cancelled just before the journal would be written.
    CancellationSource caller;
    // Cancels from within the answer to the catalog request. The run has then what it needs for a
    // new attempt but has not yet stored one, which is the last moment at which a cancellation may
    // leave no trace.
    hosted.server().observeAnswers([&](const HttpStandIn::Request &request, int) {
        ++answered;
        if (request.path.endsWith("/providers"))
            caller.cancel();
    });
    // Calls the run directly because the test needs to hand in the token of its own cancellation
    // source.
    const auto cancelled = outcomeOf(SharedTask<QString>(retrier->performRecognition(item(), hostedPreferences(),
                                                                                      TranscriptionRetryIntent::recover, caller.token())));
    EXPECT_TRUE(cancelled.errorAs<CancellationError>());
    // Holds for the table, the unusable provider and the cancelled run alike: none of them
    // admitted an attempt or wrote an entry.
    EXPECT_EQ(hosted.server().count("POST", retriesPath()), 0);
    EXPECT_TRUE(journalBytes().isEmpty());
}

TEST_F(HostedRetryRunTest, AnAttemptWhoseJournalWriteDoesNotLandInTimeIsNeverAdmitted)
{
    // Within the second the run's pauses pass on their own.
    retrier->journalWriteLimit = std::chrono::milliseconds(500);
    // Has to be in the queue before the run starts, so that the run's journal write waits behind
    // it. It is held by pointer so that the test can release it halfway.
    auto held = std::make_unique<HeldFolderWrites>(folder);
    EXPECT_EQ(sentenceOf(retry(*retrier)), "The Library's disk is not answering. Try again once it answers.");
    EXPECT_EQ(hosted.server().count("POST", retriesPath()), 0);
    EXPECT_TRUE(journalBytes().isEmpty());
    // The entry is given up in memory as well as missing on disk. If it stayed in memory, the next
    // run would try to resume an attempt that was not admitted.
    EXPECT_TRUE(retrier->entries().isEmpty());

    // Once the disk answers, the next run's attempt is journaled after the one given up on (its
    // limit beyond the pauses that pass on their own, which a write on a real thread would race).
    held.reset();
    retrier->journalWriteLimit = std::chrono::seconds(10);
    const auto outcome = retry(*retrier);
    ASSERT_TRUE(outcome.value) << sentenceOf(outcome);
    const QList<QByteArray> admissions = hosted.retries.admissions(QLatin1String(recordingId));
    // One admission in all, so the attempt that was given up did not reach the service later, even
    // once its delayed write could go ahead.
    ASSERT_EQ(admissions.size(), 1);
    ASSERT_TRUE(journaled());
    // The entry on disk must be the admitted attempt's. This would fail if the earlier, delayed
    // write landed last and replaced it.
    EXPECT_EQ(admissionBody(*journaled()), admissions.front());
}

TEST_F(HostedRetryRunTest, AFullJournalTakesNoNewRecordingButLetsAJournaledOneGoOn)
{
    storeRemote();
    TranscriptionRetryJournal::Entries full;
    // The journal takes 1000 recordings. With 999 others here, one more foreign entry fills it
    // without this recording, while adding this recording's own entry fills it with it.
    for (int index = 0; index < 999; ++index) {
        TranscriptionRetryEntry other = entryForAudio();
        // The id inside the entry and the key it is stored under have to agree, so both come from
        // the same new UUID.
        other.recordingId = uuidText(QUuid::createUuid(), UuidCase::Lower);
        full.insert(other.recordingId, other);
    }
    TranscriptionRetryEntry another = entryForAudio();
    another.recordingId = uuidText(QUuid::createUuid(), UuidCase::Lower);
    // A copy, because the second half needs the 999 entries without the extra one.
    TranscriptionRetryJournal::Entries withoutOurs = full;
    withoutOurs.insert(another.recordingId, another);
    journalOnDisk(withoutOurs);
    const QByteArray before = journalBytes();
    auto first = makeRetrier<RunningRetrier>();
    EXPECT_EQ(sentenceOf(retry(*first, TranscriptionRetryIntent::retranscribe)), kUnavailable);
    // Being full must not push out another recording's entry: the file stays the same to the byte.
    EXPECT_EQ(journalBytes(), before);

    // With an entry of its own, for an attempt the service holds as failed, the new attempt
    // replaces that entry.
    const TranscriptionRetryEntry ours = entryForAudio();
    // Brings the journal to exactly 1000 entries again, this time with the recording among them.
    full.insert(ours.recordingId, ours);
    journalOnDisk(full);
    admitOnService(ours, QStringLiteral("failed"));
    auto second = makeRetrier<RunningRetrier>();
    const auto outcome = retry(*second, TranscriptionRetryIntent::retranscribe);
    ASSERT_TRUE(outcome.value) << sentenceOf(outcome);
    // The count stays at the limit because the new attempt takes the place of the old one under
    // the same recording id.
    EXPECT_EQ(second->entries().size(), 1000);
    EXPECT_NE(second->entries().value(QLatin1String(recordingId)).admission.attemptId, ours.admission.attemptId);
}

TEST_F(HostedRetryRunTest, AJournaledAttemptIsResumedByItsStateOnTheService)
{
    storeRemote();
    struct Row {
        const char *state;
        // Whether the run gives up the journaled attempt and starts one with another id.
        bool newAttempt;
        // Whether the saved audio is sent again.
        bool streamed;
    };
    // Three outcomes by state. An attempt that ended without a result is replaced by a new one,
    // which streams the audio. A prepared one keeps its id and still needs the audio. A completed
    // or reconciled one already has its result, so nothing is admitted or streamed.
    const Row rows[] = {
        {"failed", true, true},  {"cancelled", true, true}, {"expired", true, true},
        {"prepared", false, true}, {"completed", false, false}, {"reconciled", false, false},
    };
    for (const Row &row : rows) {
        TranscriptionRetryEntry ours = entryForAudio();
        // The service keeps the attempts of earlier rows, so each row takes an id of its own to be
        // given its own state.
        ours.admission.attemptId = newUuidText(UuidCase::Lower);
        journalOnDisk({{QLatin1String(recordingId), ours}});
        admitOnService(ours, QLatin1String(row.state));
        // Read before the run, since a new attempt must expect the revision the service held when
        // it was started, and the run's result may change that copy.
        const QString serviceRevision = hosted.recordings.stored(QLatin1String(recordingId))->transcriptionRevision;
        const size_t streamsBefore = hosted.stream.sessions().size();
        const qsizetype admissionsBefore = hosted.retries.admissions(QLatin1String(recordingId)).size();

        // A retranscribe, as a recover would take the service's copy as it is.
        auto fresh = makeRetrier<RunningRetrier>();
        const auto outcome = retry(*fresh, TranscriptionRetryIntent::retranscribe);
        ASSERT_TRUE(outcome.value) << row.state << ": " << sentenceOf(outcome);
        // Read after the run, so that it is compared with the transcript the service ended up
        // with.
        EXPECT_EQ(*outcome.value, hosted.recordings.stored(QLatin1String(recordingId))->transcript) << row.state;
        const TranscriptionRetryEntry now = fresh->entries().value(QLatin1String(recordingId));
        EXPECT_EQ(now.admission.attemptId != ours.admission.attemptId, row.newAttempt) << row.state;
        // The sessions of all the rows add up in the double, hence the difference: one more where
        // audio is sent, otherwise none.
        EXPECT_EQ(hosted.stream.sessions().size() - streamsBefore, row.streamed ? 1U : 0U) << row.state;
        const QList<QByteArray> admissions = hosted.retries.admissions(QLatin1String(recordingId));
        if (row.newAttempt) {
            EXPECT_EQ(now.admission.expectedRevision, serviceRevision) << row.state;
            EXPECT_EQ(journaled(), now) << row.state;
        } else if (row.streamed) {
            // The prepared attempt goes on under its journaled admission, unchanged, and not under
            // one built anew from the recording and preferences.
            EXPECT_EQ(admissions.last(), admissionBody(ours)) << row.state;
        } else {
            EXPECT_EQ(admissions.size(), admissionsBefore) << row.state;
        }
    }
}

TEST_F(HostedRetryRunTest, AnAttemptThatStaysActiveIsReadEverySecondForTwoMinutesAndResumedLater)
{
    // Far more active answers than the roughly 120 reads the run makes, so the attempt cannot
    // finish by itself and the time limit has to end the run.
    hosted.retries.script.activeReads = 1'000'000;
    std::vector<std::chrono::nanoseconds> reads;
    hosted.server().observe([&](const HttpStandIn::Request &request) {
        // The slash after the path picks out reads of a single attempt.
        if (request.method == "GET" && request.path.startsWith(retriesPath() + '/'))
            reads.push_back(scheduler.clock().now());
    });
    const auto outcome = retry(*retrier, TranscriptionRetryIntent::recover, item(), hostedPreferences(), std::chrono::seconds(30));
    EXPECT_EQ(sentenceOf(outcome), kSettling);
    // A read a second, for two minutes from the first; at the time-out the attempt is read once
    // more before the run gives up.
    ASSERT_GE(reads.size(), 100U);
    // Leaves out the last interval. The final read follows the one before it without a pause, so
    // that gap is zero and would fail the lower bound; it is checked on its own below.
    for (size_t index = 1; index + 1 < reads.size(); ++index) {
        EXPECT_GE(reads[index] - reads[index - 1], std::chrono::seconds(1));
        EXPECT_LT(reads[index] - reads[index - 1], std::chrono::milliseconds(1200));
    }
    EXPECT_EQ(reads.back(), reads[reads.size() - 2]);
    // Two seconds of slack over the 120, because the limit is noticed at a read and the intervals
    // may each run slightly over a second.
    EXPECT_GE(reads.back() - reads.front(), std::chrono::seconds(120));
    EXPECT_LT(reads.back() - reads.front(), std::chrono::seconds(122));
    reads.clear();

    // The next run resumes the same attempt, which has finished meanwhile.
    const QString attempt = journaled()->admission.attemptId;
    // Changes the attempt on the service between the runs. The journal still has the entry, which
    // is how the next retrier finds its way back to it.
    hosted.retries.setState(attempt, QStringLiteral("completed"));
    auto next = makeRetrier<RunningRetrier>();
    const auto resumed = retry(*next);
    ASSERT_TRUE(resumed.value) << sentenceOf(resumed);
    EXPECT_EQ(next->pendingResult()->attemptID, attempt);
    // Resuming reads the attempt without admitting it a second time.
    EXPECT_EQ(hosted.retries.admissions(QLatin1String(recordingId)).size(), 1);
}

TEST_F(HostedRetryRunTest, AnAdmissionAnsweredWithAnEndNeedsNoStream)
{
    storeRemote();
    struct Row {
        const char *state;
        bool succeeds;
    };
    for (const Row &row : {Row{"completed", true}, Row{"reconciled", true}, Row{"failed", false}, Row{"expired", false}}) {
        // Empties the journal so that each row starts a new attempt; with the previous row's entry
        // in place the run would resume that one and not test the admission's answer.
        journalOnDisk({});
        // The state in which the double answers the admission itself, before any audio could have
        // been sent.
        hosted.retries.script.admittedState = QLatin1String(row.state);
        auto fresh = makeRetrier<RunningRetrier>();
        const auto outcome = retry(*fresh, TranscriptionRetryIntent::retranscribe);
        if (row.succeeds) {
            EXPECT_EQ(outcome.value, hosted.retries.script.transcript) << row.state;
        } else {
            EXPECT_EQ(sentenceOf(outcome), kChanged) << row.state;
        }
    }
    // Checked over all four rows. An attempt that has already ended takes no audio, whether it
    // ended well or not.
    EXPECT_TRUE(hosted.stream.sessions().empty());
}

TEST_F(HostedRetryRunTest, AnAppliedRetranscribeStartsAgainOnlyWhileTheRecordingStillHasItsText)
{
    storeRemote();
    TranscriptionRetryEntry ours = entryForAudio();
    // Set before the attempt is put on the service, so that the service and the journal agree on
    // the intent.
    ours.admission.intent = QStringLiteral("retranscribe");
    admitOnService(ours, QStringLiteral("completed"));
    // Known only once the service holds the attempt, hence after the admission. An applied
    // revision equal to the attempt's result revision marks that result as already taken over
    // locally.
    ours.appliedResultRevision = hosted.retries.attempt(ours.admission.attemptId)->resultRevision;
    journalOnDisk({{QLatin1String(recordingId), ours}});
    const QString serviceText = hosted.retries.script.transcript;

    auto differing = makeRetrier<RunningRetrier>();
    // The local text is no longer the applied result, so a new retranscribe could overwrite an
    // edit. The run refuses and keeps the entry.
    EXPECT_EQ(sentenceOf(retry(*differing, TranscriptionRetryIntent::retranscribe, item(QStringLiteral("Edited here.")))), kChanged);
    EXPECT_EQ(journaled(), ours);

    auto same = makeRetrier<RunningRetrier>();
    // With the applied text still in place nothing of the user's can be lost, and the finished
    // attempt gives way to a new one.
    const auto outcome = retry(*same, TranscriptionRetryIntent::retranscribe, item(serviceText));
    ASSERT_TRUE(outcome.value) << sentenceOf(outcome);
    EXPECT_NE(journaled()->admission.attemptId, ours.admission.attemptId);
    EXPECT_EQ(journaled()->admission.intent, QStringLiteral("retranscribe"));
}

TEST_F(HostedRetryRunTest, AStreamThatFailsWhileTheServiceFinishedGivesTheServicesResult)
{
    // The stream gets as far as ready and then fails, so the run has an open session to deal with
    // and not just a refused connection.
    hosted.stream.script.error = HostedStreamScript::Error{QStringLiteral("PROVIDER_FAILED"), {HostedStreamMoment::After::ready}};
    // Marks the attempt completed just before its stream is made. When the stream then fails, the
    // run reads the attempt again and finds a result, which counts for more than the stream's
    // error.
    retrier->makeStream = [this](const TranscriptionRetryEntry &entry, std::shared_ptr<ProductWorkTracker>) {
        hosted.retries.setState(entry.admission.attemptId, QStringLiteral("completed"));
        return HostedStreamingSession::create(retrier->streamParts(entry, payloadBytes));
    };
    const auto outcome = retry(*retrier);
    ASSERT_TRUE(outcome.value) << sentenceOf(outcome);
    EXPECT_EQ(*outcome.value, hosted.retries.script.transcript);
    EXPECT_EQ(retrier->stream(), nullptr);
    // The service's side of the connection may close a little after the run has returned, so the
    // test waits for it.
    EXPECT_TRUE(settle([&] { return hosted.stream.openSessions() == 0; }));
}

TEST_F(HostedRetryRunTest, AStreamThatFailsWhileTheAttemptWaitsGivesTheStreamsError)
{
    hosted.stream.script.error = HostedStreamScript::Error{QStringLiteral("PROVIDER_FAILED"), {HostedStreamMoment::After::ready}};
    const auto outcome = retry(*retrier);
    ASSERT_FALSE(outcome.value);
    EXPECT_TRUE(outcome.errorAs<UserFacingError>());
    // The attempt is unfinished, so the provider's failure is what the user has to hear about. The
    // changed sentence would wrongly suggest that the recording was the problem.
    EXPECT_NE(sentenceOf(outcome), kChanged);
    EXPECT_EQ(retrier->stream(), nullptr);
    // The attempt was read once more, and its entry stays for the next run.
    EXPECT_EQ(hosted.server().count("GET", retriesPath() + '/' + journaled()->admission.attemptId.toLatin1()), 1);
}

TEST_F(HostedRetryRunTest, CancellingWhileTheAudioStreamsEndsInCancellationEvenAfterAStreamError)
{
    hosted.stream.script.error = HostedStreamScript::Error{QStringLiteral("PROVIDER_FAILED"), {HostedStreamMoment::After::ready}};
    CancellationSource caller;
    retrier->makeStream = [&](const TranscriptionRetryEntry &entry, std::shared_ptr<ProductWorkTracker>) {
        HostedStreamingSession::Parts parts = retrier->streamParts(entry, payloadBytes);
        // Cancels in the very moment the stream reports its failure. Error and cancellation are
        // then both present when the run goes on, and the cancellation has to win.
        parts.onFailure = [&](const HostedStreamingFailureDiagnostic &) { caller.cancel(); };
        return HostedStreamingSession::create(std::move(parts));
    };
    const auto outcome = outcomeOf(SharedTask<QString>(
        retrier->performRecognition(item(), hostedPreferences(), TranscriptionRetryIntent::recover, caller.token())));
    EXPECT_TRUE(outcome.errorAs<CancellationError>()) << sentenceOf(outcome);
    // No read of the attempt followed the failure.
    EXPECT_EQ(hosted.server().count("GET", retriesPath() + '/' + journaled()->admission.attemptId.toLatin1()), 0);
    EXPECT_EQ(retrier->stream(), nullptr);
    // Cancelling does not discard the attempt: its entry remains, so a later run can take it up
    // again.
    EXPECT_TRUE(journaled());
    // The cancelled run must also have let go of its stream; the tracker turns idle once that work
    // has ended.
    EXPECT_TRUE(settle([&] { return retrier->streamWork()->isIdle(); }));
}

TEST_F(HostedRetryRunTest, TheRetryModeSessionFollowsTheJournalEntry)
{
    struct Row {
        const char *name;
        std::optional<qint64> finishTimeoutMs;
        std::optional<QString> intent;
        std::chrono::milliseconds finishTimeout;
        QStringList capabilities;
    };
    // Without a journaled time-out the session uses 180,000 ms and asks for plain retry support
    // only. A journaled 45,000 ms is used as it is and adds the file-transcription capability, and
    // a retranscribe adds one more on top.
    const Row rows[] = {
        {"no finish time-out", std::nullopt, std::nullopt, std::chrono::milliseconds(180'000), {QStringLiteral("saved-audio-retry")}},
        {"a finish time-out", 45'000, std::nullopt, std::chrono::milliseconds(45'000),
         {QStringLiteral("saved-audio-retry"), QStringLiteral("saved-audio-file-transcription")}},
        {"a retranscribe", 45'000, QStringLiteral("retranscribe"), std::chrono::milliseconds(45'000),
         {QStringLiteral("saved-audio-retry"), QStringLiteral("saved-audio-file-transcription"), QStringLiteral("saved-audio-retranscribe")}},
    };
    for (const Row &row : rows) {
        TranscriptionRetryEntry journaledEntry = entry();
        journaledEntry.savedAudioFinishTimeoutMs = row.finishTimeoutMs;
        journaledEntry.admission.intent = row.intent;
        journaledEntry.admission.language = QStringLiteral("de");
        // A label with a space and an exclamation mark is not passed on; the session goes without
        // an origin station and is not refused for it.
        journaledEntry.originStation = QStringLiteral("bad label!");
        // The byte length is an argument of its own and must arrive unchanged as the retry's
        // source length.
        const HostedStreamingSession::Parts parts = retrier->streamParts(journaledEntry, 48'001);
        EXPECT_EQ(parts.finishTimeout, row.finishTimeout) << row.name;
        EXPECT_EQ(parts.configuration.captureID, QLatin1String(attemptId)) << row.name;
        EXPECT_EQ(parts.configuration.language, QStringLiteral("de")) << row.name;
        EXPECT_EQ(parts.retryRecordingID, QLatin1String(recordingId)) << row.name;
        EXPECT_EQ(parts.retrySourceByteLength, 48'001) << row.name;
        EXPECT_EQ(parts.originStation, std::nullopt) << row.name;
        EXPECT_EQ(parts.transport, transport.get()) << row.name;
        // Made just to ask which capabilities it requires. It is cancelled at once, and the test
        // waits for its work to end so that no row leaves work behind for the next.
        const std::shared_ptr<HostedStreamingSession> session = HostedStreamingSession::create(parts);
        EXPECT_EQ(session->retryRequiredCapabilities(), row.capabilities) << row.name;
        session->cancel();
        EXPECT_TRUE(settle([&] { return retrier->streamWork()->isIdle(); })) << row.name;
    }
}

TEST(TranscriptionRetryAdmissionTest, TheLanguageIsAutoInAnyCaseElseItsFirstTwoLettersInLowerCase)
{
    // "auto" is recognised in any case but only as the whole word: "Auto" gives "auto", while
    // "autonomous" is cut to its first two letters, "au". A region is cut off the same way,
    // "en-US" giving "en".
    const std::pair<const char *, const char *> rows[] = {
        {"en-US", "en"}, {"EN", "en"}, {"auto", "auto"}, {"Auto", "auto"}, {"AUTO", "auto"}, {"de", "de"}, {"autonomous", "au"},
    };
    for (const auto &[preference, language] : rows)
        EXPECT_EQ(TranscriptionRetryAdmission::languageOf(QLatin1String(preference)), QLatin1String(language)) << preference;
}

} // namespace hosted_retry_run_test
