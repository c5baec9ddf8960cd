// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "HostedTranscriptionRetrierFixture.h"
#include "RetryVirtualTime.h"

#include <QuorvantisFoundation/UserFacingError.h>
#include <QuorvantisLib/capture/CaptureWav.h>
#include <QuorvantisProduct/model/ProductUpdateSafety.h>

#include <QJsonDocument>

#include <chrono>

// A retrier whose run is the real one, with its steps within the test's reach.
class RunningRetrier : public HostedTranscriptionRetrier {
public:
    using HostedTranscriptionRetrier::HostedTranscriptionRetrier;
    using HostedTranscriptionRetrier::entries;
    using HostedTranscriptionRetrier::journalWriteLimit;
    using HostedTranscriptionRetrier::makeStream;
    using HostedTranscriptionRetrier::pendingResult;
    using HostedTranscriptionRetrier::performRecognition;
    using HostedTranscriptionRetrier::request;
    using HostedTranscriptionRetrier::streamWork;
    using HostedTranscriptionRetrier::streamParts;
};

// Retries of one saved recording against the hosted double, on virtual time: the run's pauses
// pass whenever it waits with nothing in flight.
class HostedRetryRunFixture : public HostedTranscriptionRetrierFixture {
protected:
    using Kind = TranscriptionRetryError::Kind;

    // At 24,000 samples a second, 16 bits and one channel, this is exactly 1000 ms.
    static constexpr qint64 payloadBytes = 48'000;
    // Shared by storeRemote() and entryForAudio(), so an entry expects the very revision that the
    // stored copy has.
    static constexpr const char *revision = "1111111111111111111111111111111111111111111111111111111111111111";

    void SetUp() override
    {
        // The double caps a retry-mode stream as an allowance that fits the recording.
        hosted.stream.script.audioDurationMs = 3'600'000;
        writeWav(payloadBytes);
        hosted.server().observeAnswers([this](const HttpStandIn::Request &, int) { ++answered; });
    }

    // `bytes` counts the samples only; the header comes on top. The sample rate goes into the
    // header alone, so another rate changes the duration the file claims but not its payload. A
    // second call replaces the file.
    void writeWav(qint64 bytes, quint32 sampleRate = 24000)
    {
        QByteArray pcm(bytes, Qt::Uninitialized);
        // The pattern runs 0, 7, 14 and so on, and goes through all 256 byte values before it
        // repeats. The same length always gives the same bytes and so the same digests.
        for (qint64 index = 0; index < bytes; ++index)
            pcm[index] = char(index * 7);
        QFile file(wavPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(wavHeader(quint64(bytes), sampleRate, 1, 16) + pcm);
    }

    RecordingItem item(const QString &text = QStringLiteral("The old text.")) const
    {
        RecordingItem made;
        // In upper case on purpose of the lookups: journaled() searches under the lower-case id,
        // so a run has to normalise the item's id before it writes an entry.
        made.id = QString::fromLatin1(recordingId).toUpper();
        made.title = QStringLiteral("Standup notes");
        made.createdAt = ReferenceDate::fromDateTime(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 890), Qt::UTC));
        // The segment gets a new random id on each call, so two results of item() are not equal in
        // that field.
        made.segments = {TranscriptSegment{QUuid::createUuid(), 0, text}};
        made.audioURL = QUrl::fromLocalFile(wavPath);
        made.isSaved = true;
        made.originStation = QStringLiteral("desk-1");
        return made;
    }

    static ProductPreferences hostedPreferences(const QString &language = QStringLiteral("en-US"))
    {
        ProductPreferences preferences = preferencesWith(TranscriptionMode::hosted, false);
        preferences.language = language;
        return preferences;
    }

    // The service's copy of the recording, as long as the local audio.
    void storeRemote(const QString &transcript = QStringLiteral("The service's text."), bool withRevision = true)
    {
        HostedRecordings::Recording remote;
        remote.id = QLatin1String(recordingId);
        // Follows the constant and not the file. A test that writes audio of another length has to
        // store a recording with a matching duration itself.
        remote.durationMs = payloadBytes / 48.0;
        remote.transcript = transcript;
        if (withRevision)
            remote.transcriptionRevision = QLatin1String(revision);
        hosted.recordings.store(remote);
    }

    // The outcome of `running`, its pauses passed on virtual time.
    template<typename T>
    CloudOutcome<T> outcomeOf(const SharedTask<T> &running, std::chrono::milliseconds wall = std::chrono::seconds(10))
    {
        // `wall` limits real time, not virtual time. A run that never finishes ends in an
        // exception, because GoogleTest's fatal assertions cannot be used in a function that
        // returns a value.
        if (!runRetryUntil(scheduler, hosted, answered, [&] { return running.isFinished(); }, wall))
            throw std::runtime_error("the retry did not finish");
        return cloudOutcomeOf(running);
    }

    CloudOutcome<QString> retry(RunningRetrier &retrier, TranscriptionRetryIntent intent = TranscriptionRetryIntent::recover,
                                const RecordingItem &recording = {}, const ProductPreferences &preferences = hostedPreferences(),
                                std::chrono::milliseconds wall = std::chrono::seconds(10))
    {
        // A recording without an id stands for item(), which cannot be the default argument itself
        // because it is a non-static member.
        const RecordingItem retried = recording.id.isEmpty() ? item() : recording;
        return outcomeOf(SharedTask<QString>(retrier.recognize(retried, preferences, intent)), wall);
    }

    // The entry this folder's journal holds for the recording, as a fresh retrier loads it.
    std::optional<TranscriptionRetryEntry> journaled() const
    {
        // Loads from the folder with a new journal object, so the result shows what was written
        // and not what a retrier holds in memory.
        const TranscriptionRetryJournal::Entries entries = TranscriptionRetryJournal(folder).load();
        const auto found = entries.constFind(QLatin1String(recordingId));
        return found == entries.cend() ? std::nullopt : std::optional(*found);
    }

    // A journal entry for the test's audio as a run would have written it.
    TranscriptionRetryEntry entryForAudio(bool withFinishTimeout = true) const
    {
        // Digests, length and duration are read from the file as it is now, so the last writeWav()
        // must come before this call. Otherwise the entry describes audio that is no longer there.
        const RetainedTranscriptionAudio audio(QUrl::fromLocalFile(wavPath));
        TranscriptionRetryEntry made = entry(withFinishTimeout);
        made.api = hosted.apiBase();
        made.wavSHA256 = audio.wavSHA256();
        made.admission.sourceSHA256 = audio.sourceSHA256();
        made.admission.sourceByteLength = audio.sourceByteLength();
        made.admission.durationMs = audio.durationMs();
        made.admission.provider = QStringLiteral("file-one");
        made.admission.model = QStringLiteral("file-1");
        made.admission.expectedRevision = QLatin1String(revision);
        return made;
    }

    // The service admits `journaledEntry`'s attempt and holds it in `state`.
    void admitOnService(const TranscriptionRetryEntry &journaledEntry, const QString &state)
    {
        // A retrier of its own sends the admission, so the one under test has no memory of it. The
        // POST still reaches the double, and tests that count requests must allow for it.
        auto admitting = makeRetrier<RunningRetrier>();
        const QString path = QStringLiteral("recordings/%1/transcription-retries").arg(journaledEntry.recordingId);
        const auto admitted = cloudOutcomeOf(SharedTask<QByteArray>(admitting->request(path, "POST", admissionBody(journaledEntry), {})));
        // On failure this leaves only the helper, with the state not set, and the calling test
        // goes on.
        ASSERT_TRUE(admitted.value);
        hosted.retries.setState(journaledEntry.admission.attemptId, state);
    }

    // Runs posted work and the event loop until `predicate` holds.
    bool settle(const std::function<bool()> &predicate)
    {
        // Posted work runs before each look at the predicate, so its effects are seen in the same
        // pass. The caller has to check the result, which is false if the predicate did not come
        // to hold.
        return runUntil([&] {
            scheduler.runPending();
            return predicate();
        });
    }

    static QByteArray admissionBody(const TranscriptionRetryEntry &journaledEntry)
    {
        return QJsonDocument(journaledEntry.admission.toJson()).toJson(QJsonDocument::Compact);
    }

    QByteArray retriesPath() const
    {
        return "/api/v1/recordings/" + QByteArray(recordingId) + "/transcription-retries";
    }

    template<typename T>
    static std::string sentenceOf(const CloudOutcome<T> &outcome)
    {
        const auto error = outcome.template errorAs<UserFacingError>();
        return error ? error->description().toStdString() : std::string();
    }

    // `home` belongs to the base class and is therefore ready when this is initialised.
    // writeWav(), item() and entryForAudio() share this one path.
    QString wavPath = home.filePath(QStringLiteral("capture.wav"));
    // Raised for each answer the double gives. outcomeOf() hands it to runRetryUntil() together
    // with the double and the scheduler.
    qsizetype answered = 0;
};
