// SPDX-License-Identifier: GPL-3.0-or-later
// The hosted audio coordinator's consent, queue and upload worker, against the hosted double.
#include "HostedAudioCoordinatorFixture.h"

#include <QuorvantisCloudIntegration/audio/CanonicalCloudWAV.h>
#include <QuorvantisFoundation/Json.h>
#include <QuorvantisFoundation/SecureFiles.h>
#include <QuorvantisLib/engine/BlockingOperation.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <tests/support/FileModes.h>

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <future>

namespace hosted_audio_coordinator_test {

// Drives the coordinator's consent, queue and single upload worker through real files and a local
// hosted double. Tests often seed the queue file first and then replace the fixture's coordinator,
// which was built before the test body ran and so never saw that file. Granting consent, ending a
// capture or a retry starts the worker; a busy capture holds it back so that the queue can be read
// before it drains. The results are read only after settle() or settleWrites(), because queueing,
// writing and uploading finish on the event loop.
class HostedAudioCoordinatorTest : public HostedAudioCoordinatorFixture {};

TEST_F(HostedAudioCoordinatorTest, ConstructionWithoutAQueueFileCreatesNoQueueAndAFailedOneLeavesTheFile)
{
    // The fixture has already built a coordinator here, so -1, the mode of a missing path, shows
    // that construction alone writes nothing.
    EXPECT_EQ(fileMode(outboxPath), -1);
    EXPECT_EQ(fileMode(folder + QStringLiteral("/audio-preparation")), -1);
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/cloud-audio-cache")));

    // A job without a source does not parse. The constructor throws before it writes, so the bytes
    // on disk must be the same afterwards.
    const QByteArray broken = R"([{"id":"a"}])";
    writeBytes(outboxPath, broken);
    EXPECT_THROW(makeCoordinator(), JsonError);
    EXPECT_EQ(readCapped(outboxPath, 100), broken);
}

TEST_F(HostedAudioCoordinatorTest, WithoutConsentNothingIsQueued)
{
    const QUrl audio = captureAudio(QStringLiteral("a.wav"));
    // Each pair lacks one half of the consent: hosted transcription without saved audio, then
    // saved audio with local transcription. Either half alone queues nothing.
    for (const auto &[mode, saveAudio] : {std::pair{TranscriptionMode::hosted, false}, std::pair{TranscriptionMode::local, true}}) {
        coordinator->updatePreferences(preferencesWith(mode, saveAudio));
        coordinator->enqueue(recordingOf(QLatin1String(upperId), audio));
        ASSERT_TRUE(settle());
        EXPECT_TRUE(queueOnDisk().isEmpty());
    }
    EXPECT_EQ(uploads(QLatin1String(upperId)), 0);
    EXPECT_TRUE(failures.isEmpty());
}

TEST_F(HostedAudioCoordinatorTest, WithdrawnConsentDiscardsEveryPendingUploadForGood)
{
    // Under this umask a file created with default permissions would be 0644, so the 0600 below
    // has to come from the write itself.
    const ScopedUmask umask(022);
    for (const ProductPreferences &withdrawn :
         {preferencesWith(TranscriptionMode::hosted, false), preferencesWith(TranscriptionMode::local, true)}) {
        // Written again on each pass, because the pass before emptied the queue. The second form
        // of withdrawal would otherwise have nothing to discard.
        writeQueue({{QLatin1String(upperId), captureAudio(QStringLiteral("a.wav"))}});
        coordinator = makeCoordinator();
        coordinator->updatePreferences(withdrawn);
        ASSERT_TRUE(settleWrites());
        // Discarding leaves the file in place with an empty list in it; the file is not deleted.
        EXPECT_EQ(readCapped(outboxPath, 100), "[]");
        EXPECT_EQ(fileMode(outboxPath), 0600);
        // Consent given back to the same coordinator must find no job, neither in its memory nor
        // on disk. A job merely held back would upload now and raise the count below.
        grantConsent();
        ASSERT_TRUE(settle());
    }
    EXPECT_EQ(uploads(QLatin1String(upperId)), 0);
}

TEST_F(HostedAudioCoordinatorTest, GrantedConsentUploadsTheWaitingJobAndItsIdenticalDuplicates)
{
    const HostedAudioJob job{QLatin1String(upperId), captureAudio(QStringLiteral("a.wav"))};
    // Two equal entries in one file: a single PUT has to clear both, which gives an upload count
    // of 1 and a queue of "[]".
    writeQueue({job, job});
    coordinator = makeCoordinator();
    // Reading a queue with a job in it starts nothing; the worker waits for consent.
    EXPECT_TRUE(coordinator->terminationWork()->isIdle());
    grantConsent();
    // No event loop has run since the grant, so the worker's ticket is taken within the call. A
    // quit that looks right after it already sees the work.
    EXPECT_FALSE(coordinator->terminationWork()->isIdle());
    ASSERT_TRUE(settle());

    EXPECT_TRUE(failures.isEmpty());
    EXPECT_EQ(uploads(QLatin1String(upperId)), 1);
    // The job was queued with an upper-case identifier and is stored under the lower-case one.
    const std::optional<QByteArray> stored = hosted.audio.stored(QLatin1String(lowerId));
    ASSERT_TRUE(stored);
    // The header has to declare exactly the bytes that follow it: the stored size less the header
    // gives the length, and a header built for that length must match.
    EXPECT_EQ(stored->left(CanonicalCloudWAV::kHeaderBytes), CanonicalCloudWAV::header(stored->size() - CanonicalCloudWAV::kHeaderBytes));
    EXPECT_EQ(readCapped(outboxPath, 100), "[]");
    EXPECT_TRUE(preparationLeftovers().isEmpty());
}

TEST_F(HostedAudioCoordinatorTest, OnlyAConsentedCaptureOfThisLibraryWithAUuidIsQueuedOnce)
{
    // With the capture busy the worker stays idle, so an accepted job remains in the queue file
    // where the test can see it.
    coordinator->setCaptureBusy(true);
    grantConsent();
    const QString outside = home.filePath(QStringLiteral("outside.wav"));
    writeBytes(outside, toneWav(24000, 1, 12000));
    // The link's own path lies in the capture folder but its target does not, so comparing the
    // path's text alone would let it through.
    ASSERT_TRUE(QFile::link(outside, captureFolder + QStringLiteral("/link.wav")));
    const QUrl audio = captureAudio(QStringLiteral("a.wav"));

    RecordingItem limited = recordingOf(QLatin1String(upperId), audio);
    // The audio and identifier are the ones accepted further down, so the transcript limit is the
    // one thing that can refuse this recording.
    limited.hostedTranscriptLimit = 600;
    struct Row {
        const char *name;
        RecordingItem recording;
    };
    const Row refused[] = {
        {"a hosted transcript limit", limited},
        {"no audio", recordingOf(QLatin1String(upperId), std::nullopt)},
        {"audio that is not a file", recordingOf(QLatin1String(upperId), QUrl(QStringLiteral("https://example.com/a.wav")))},
        {"a link out of the capture folder",
         recordingOf(QLatin1String(upperId), QUrl::fromLocalFile(captureFolder + QStringLiteral("/link.wav")))},
        {"a path that climbs out",
         recordingOf(QLatin1String(upperId), QUrl::fromLocalFile(captureFolder + QStringLiteral("/../../../../../outside.wav")))},
        {"the capture folder itself", recordingOf(QLatin1String(upperId), QUrl::fromLocalFile(captureFolder))},
        {"an identifier that is not a UUID", recordingOf(QStringLiteral("recording-1"), audio)},
    };
    for (const Row &row : refused) {
        SCOPED_TRACE(row.name);
        coordinator->enqueue(row.recording);
        ASSERT_TRUE(settleWrites());
        EXPECT_TRUE(queueOnDisk().isEmpty());
    }

    // The upper-case identifier of the refused rows is accepted here, so those refusals left
    // nothing behind that blocks a later, valid request.
    coordinator->enqueue(recordingOf(QLatin1String(upperId), audio));
    // The same UUID in lower case with another file counts as a duplicate. The entry queued first
    // stays, with its own spelling and source.
    coordinator->enqueue(recordingOf(QLatin1String(lowerId), captureAudio(QStringLiteral("b.wav"))));
    ASSERT_TRUE(settleWrites());
    EXPECT_EQ(queueOnDisk(), (QList<HostedAudioJob>{{QLatin1String(upperId), audio}}));
    EXPECT_TRUE(failures.isEmpty());
}

TEST_F(HostedAudioCoordinatorTest, TheQueueTakesAThousandJobsAndRefusesTheNext)
{
    QList<HostedAudioJob> jobs;
    // With 999 jobs on disk the next one makes 1000 and fits, and the one after it is refused. The
    // shared x.wav need not exist, since the worker never runs in this test.
    for (int index = 0; index < 999; ++index)
        jobs.append({QUuid::createUuid().toString(QUuid::WithoutBraces), QUrl::fromLocalFile(captureFolder + QStringLiteral("/x.wav"))});
    writeQueue(jobs);
    coordinator = makeCoordinator();
    // Marked busy before consent is granted; in the other order the grant would start the worker
    // on these jobs.
    coordinator->setCaptureBusy(true);
    grantConsent();

    coordinator->enqueue(recordingOf(QLatin1String(upperId), captureAudio(QStringLiteral("a.wav"))));
    ASSERT_TRUE(settleWrites());
    EXPECT_EQ(queueOnDisk().size(), 1000);
    EXPECT_TRUE(failures.isEmpty());

    // The scope handed to enqueue() has to come back unchanged with the refusal, so that the
    // failure can be tied to the request that caused it.
    const OperationScope scope{.mutation = OperationScope::Context{QUuid::createUuid(), 3}};
    coordinator->enqueue(recordingOf(QLatin1String(otherId), captureAudio(QStringLiteral("b.wav"))), scope);
    ASSERT_TRUE(settleWrites());
    // The refused job is dropped and pushes no older job out.
    EXPECT_EQ(queueOnDisk().size(), 1000);
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0].message, QStringLiteral("The audio upload queue is full. Reopen the library to retry pending uploads."));
    EXPECT_EQ(failures[0].scope, scope);
}

TEST_F(HostedAudioCoordinatorTest, AFailedUploadIsReportedOnceInTheWorkersScopeAndTheNextRetryUploadsIt)
{
    // This fault outlasts one request: it meets the upload after the capture and the one after the
    // retry, until clearFaults() removes it.
    hosted.server().fault("PUT", audioPath(QLatin1String(upperId)),
                          HttpFaults::errorStatus(503, "SERVICE_UNAVAILABLE", HttpFault::ErrorShape::flat), {0, true});
    // All three parts are filled, so a failure that carried this scope unreduced could be told
    // from one that carries its independentWork().
    const OperationScope refresh{.refresh = OperationScope::Context{QUuid::createUuid(), 1},
                                 .mutation = OperationScope::Context{QUuid::createUuid(), 1},
                                 .retry = OperationScope::Context{QUuid::createUuid(), 1}};
    coordinator->setCaptureBusy(true);
    grantConsent();
    const QUrl audio = captureAudio(QStringLiteral("a.wav"));
    coordinator->enqueue(recordingOf(QLatin1String(upperId), audio));
    coordinator->enqueue(recordingOf(QLatin1String(otherId), captureAudio(QStringLiteral("b.wav"))));
    ASSERT_TRUE(settleWrites());
    // A retry during a capture starts no worker, so the coordinator is still idle right after the
    // call.
    coordinator->retry(refresh);
    EXPECT_TRUE(coordinator->terminationWork()->isIdle());

    coordinator->setCaptureBusy(false);
    // The capture's end started the worker: a retry meanwhile starts no second one.
    coordinator->retry(refresh);
    ASSERT_TRUE(settle());
    ASSERT_EQ(failures.size(), 1);
    // The worker started by the capture's end has an empty scope. The retry that came while it ran
    // neither replaces that scope nor adds a failure of its own.
    EXPECT_EQ(failures[0].scope, OperationScope());
    failures.clear();

    coordinator->retry(refresh);
    ASSERT_TRUE(settle());
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0].message, QLatin1String(waitingSentence));
    EXPECT_EQ(failures[0].scope, refresh.independentWork());
    // One PUT from the capture's end and one from the later retry. A second worker for the
    // overlapping retry would have made it three.
    EXPECT_EQ(uploads(QLatin1String(upperId)), 2);
    // The worker stops at the first job that fails for now, so the job behind it is not tried.
    EXPECT_EQ(uploads(QLatin1String(otherId)), 0);
    // The failed job keeps its place at the head and is the first to be tried again.
    EXPECT_EQ(queueOnDisk().first(), (HostedAudioJob{QLatin1String(upperId), audio}));
    EXPECT_TRUE(preparationLeftovers().isEmpty());

    EXPECT_TRUE(resolved.isEmpty()) << "a failed worker resolved its own notice";

    failures.clear();
    hosted.server().clearFaults();
    coordinator->retry(refresh);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(failures.isEmpty());
    EXPECT_TRUE(hosted.audio.stored(QLatin1String(lowerId)));
    EXPECT_TRUE(hosted.audio.stored(QLatin1String(otherId)));
    EXPECT_TRUE(queueOnDisk().isEmpty());
    // Every upload that waited has gone: the notice of the wait is over, in the worker's scope.
    ASSERT_EQ(resolved.size(), 1);
    EXPECT_EQ(resolved[0].message, QLatin1String(waitingSentence));
    EXPECT_EQ(resolved[0].scope, refresh.independentWork());
}

TEST_F(HostedAudioCoordinatorTest, ACaptureCancelsTheRunningUploadSilentlyAndItRunsAgainAfterwards)
{
    const auto gate = std::make_shared<HttpGate>();
    hosted.server().fault("PUT", audioPath(QLatin1String(upperId)), HttpFaults::stall(gate));
    grantConsent();
    coordinator->enqueue(recordingOf(QLatin1String(upperId), captureAudio(QStringLiteral("a.wav"))));
    // Waits until the double really holds the request, so that the capture below interrupts a
    // transfer and not a job still being prepared.
    ASSERT_TRUE(runUntil([this] { return hosted.server().stalled() == 1; }));

    coordinator->setCaptureBusy(true);
    // The gate is still shut, so the worker can only have ended by cancellation and not by an
    // answer.
    ASSERT_TRUE(settle());
    EXPECT_TRUE(failures.isEmpty());
    EXPECT_EQ(queueOnDisk().size(), 1);
    EXPECT_TRUE(preparationLeftovers().isEmpty());

    coordinator->setCaptureBusy(false);
    // The stall took only the first PUT: this second one completes although the gate has not been
    // opened yet.
    ASSERT_TRUE(settle());
    EXPECT_TRUE(failures.isEmpty());
    // The cancelled attempt and the one that ran after the capture.
    EXPECT_EQ(uploads(QLatin1String(upperId)), 2);
    EXPECT_TRUE(hosted.audio.stored(QLatin1String(lowerId)));
    EXPECT_TRUE(queueOnDisk().isEmpty());
    gate->open();
}

// A quit stops the upload at whatever step holds it, a look at the audio on a disk that does not
// answer or a transfer that does not move: the worker's ticket goes at once, its job stays queued
// on disk for the next launch, and no upload starts again.
TEST_F(HostedAudioCoordinatorTest, AQuitStopsTheUploadWhereverItIsHeldAndKeepsItsJobQueued)
{
    const auto gate = std::make_shared<HttpGate>();
    std::promise<void> answering;
    // Shared, because four blocked operations wait on the same answer and a plain future can be
    // read by one holder only.
    const std::shared_future<void> disk = answering.get_future().share();
    struct Case {
        const char *name;
        std::function<void()> hold;
        std::function<bool()> isHeld;
        std::function<void()> release;
    };
    const std::vector<Case> cases{
        {"the look at its audio",
         [&] {
             // Every thread of the blocking operations waits, as on a disk that stopped answering.
             for (int thread = 0; thread < 4; ++thread)
                 static_cast<void>(BlockingOperation::run([disk] { disk.wait_for(std::chrono::seconds(30)); }));
         },
         // Once the worker's first write has run, it waits on its look.
         [this] { return settleWrites() && !coordinator->terminationWork()->isIdle(); }, [&] { answering.set_value(); }},
        {"its transfer", [&] { hosted.server().fault("PUT", audioPath(QLatin1String(upperId)), HttpFaults::stall(gate)); },
         [this] { return hosted.server().stalled() == 1; }, [&] { gate->open(); }},
    };
    // The cases run in this order and each releases its own hold once. The promise behind the
    // first can be set only a single time, so a case must not be run twice.
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        const QList<HostedAudioJob> queued{{QLatin1String(upperId), captureAudio(QStringLiteral("a.wav"))}};
        writeQueue(queued);
        coordinator = makeCoordinator();
        // The hold is in place before consent starts the worker; otherwise the upload could get
        // past the step that is to be held.
        test.hold();
        grantConsent();
        ASSERT_TRUE(runUntil(test.isHeld));

        coordinator->stopForQuit();
        // One second is far below the 30 seconds a blocked look may last, so the ticket must go
        // without waiting for the held step to return.
        EXPECT_TRUE(runUntil([this] { return coordinator->terminationWork()->isIdle(); }, std::chrono::seconds(1)));
        EXPECT_TRUE(failures.isEmpty());
        // The job is still in the file although its worker has ended, which is what the next
        // launch reads.
        EXPECT_EQ(queueOnDisk(), queued);
        // After a quit even an explicit retry takes no ticket.
        coordinator->retry();
        EXPECT_TRUE(coordinator->terminationWork()->isIdle());
        // What the disk or the transfer gives afterwards changes nothing.
        test.release();
        ASSERT_TRUE(settle());
        EXPECT_EQ(queueOnDisk(), queued);
    }
}

TEST_F(HostedAudioCoordinatorTest, JobsUploadOneAfterAnotherOldestFirst)
{
    // Raised when a PUT arrives and lowered when it is answered. Two overlapping uploads would
    // push the maximum to 2.
    int inFlight = 0;
    int mostInFlight = 0;
    hosted.server().observe([&](const HttpStandIn::Request &request) {
        if (request.method == "PUT")
            mostInFlight = std::max(mostInFlight, ++inFlight);
    });
    hosted.server().observeAnswers([&](const HttpStandIn::Request &request, int) {
        if (request.method == "PUT")
            --inFlight;
    });
    const QStringList ids{QLatin1String(upperId), QLatin1String(otherId), QStringLiteral("1d3e8f4a-5b6c-4d7e-8f90-a1b2c3d4e5f6")};
    // Consent comes first and no capture is busy, so the worker may already be uploading the first
    // job while the others join behind it.
    grantConsent();
    for (const QString &id : ids)
        coordinator->enqueue(recordingOf(id, captureAudio(id + QStringLiteral(".wav"))));
    ASSERT_TRUE(settle());

    EXPECT_TRUE(failures.isEmpty());
    EXPECT_EQ(mostInFlight, 1);
    QStringList order;
    for (const HttpStandIn::Request &request : hosted.server().requests()) {
        // Splitting "/api/v1/recordings/<id>/audio" at the slashes gives an empty part, "api",
        // "v1", "recordings" and then the identifier, at index 4. The request keeps the spelling
        // that was queued, so the list compares equal to ids.
        if (request.method == "PUT")
            order.append(QString::fromLatin1(request.path.split('/').at(4)));
    }
    EXPECT_EQ(order, ids);
    EXPECT_TRUE(queueOnDisk().isEmpty());
}

} // namespace hosted_audio_coordinator_test
