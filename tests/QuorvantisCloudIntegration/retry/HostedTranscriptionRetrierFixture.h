// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/BackgroundWrites.h>
#include <QuorvantisCloudIntegration/http/CloudHTTP.h>
#include <QuorvantisCloudIntegration/retry/HostedTranscriptionRetrier.h>
#include <QuorvantisProduct/model/TranscriptionRetryError.h>

#include <tests/QuorvantisCloudIntegration/CloudOutcome.h>
#include <tests/QuorvantisCloudIntegration/HostedTestValues.h>
#include <tests/doubles/hosted/HostedDouble.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/TestCertificates.h>

#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// A retrier whose run is scripted by the test, with its internal steps within the test's reach.
class ScriptedRetrier : public HostedTranscriptionRetrier {
public:
    using Run = std::function<QCoro::Task<QString>(CancellationToken cancellation)>;

    using HostedTranscriptionRetrier::HostedTranscriptionRetrier;
    using HostedTranscriptionRetrier::completed;
    using HostedTranscriptionRetrier::entries;
    using HostedTranscriptionRetrier::journal;
    using HostedTranscriptionRetrier::pendingResult;
    using HostedTranscriptionRetrier::read;
    using HostedTranscriptionRetrier::recording;
    using HostedTranscriptionRetrier::request;
    using HostedTranscriptionRetrier::setStream;
    using HostedTranscriptionRetrier::streamWork;
    using HostedTranscriptionRetrier::text;
    using HostedTranscriptionRetrier::validate;

    // Has to be set before a run starts, as calling an empty std::function throws
    // std::bad_function_call. If it holds a coroutine lambda with captures, it must not be
    // replaced while that task is going: the captures live in the stored closure, not in the task.
    Run run;

protected:
    QCoro::Task<QString> performRecognition(RecordingItem, ProductPreferences, TranscriptionRetryIntent,
                                            CancellationToken cancellation) override
    {
        // The recording, preferences and intent are dropped on purpose. The script sees just the
        // cancellation token, and its task is the run's result.
        return run(cancellation);
    }
};

// Holds the queue of writes of `folder`, as a disk that stopped answering would, until released or
// ten seconds have passed.
class HeldFolderWrites {
public:
    explicit HeldFolderWrites(const QString &folder)
    {
        // The future is shared because the dispatched callable may have to be copied, which a
        // plain std::future forbids. The callable owns its share of the state and does not refer
        // to this object, so it may outlive it.
        folderWrites(folder).dispatch([released = m_released.get_future().share()] { released.wait_for(std::chrono::seconds(10)); });
    }
    // Releases the queue even when a failed assertion leaves the test early, so that writes
    // waiting behind it need not sit out the ten seconds.
    ~HeldFolderWrites() { release(); }
    HeldFolderWrites(const HeldFolderWrites &) = delete;
    HeldFolderWrites &operator=(const HeldFolderWrites &) = delete;

    void release()
    {
        // A second set_value would throw std::future_error. The flag allows an explicit release
        // followed by the one in the destructor.
        if (!m_isReleased)
            m_released.set_value();
        m_isReleased = true;
    }

private:
    std::promise<void> m_released;
    bool m_isReleased = false;
};

// The retrier of a hosted state folder in a temporary home, talking to the hosted double on
// virtual time with an access token the double's broker issued.
class HostedTranscriptionRetrierFixture : public ::testing::Test {
protected:
    static constexpr const char *recordingId = "6f9619ff-8b86-d011-b42d-00c04fc964ff";
    static constexpr const char *attemptId = "0a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d";

    // The journal entry of the test's recording, its duration 48,001 / 48 ms.
    static TranscriptionRetryEntry entry(bool withFinishTimeout = false)
    {
        TranscriptionRetryEntry made;
        made.api = QStringLiteral("https://api.example.test/v1/");
        made.recordingId = QLatin1String(recordingId);
        // The digests have the right length but different letters: b for the WAV, ab and then c
        // for the source, d for the revision. A value that ends up in the wrong field is thus
        // noticed.
        made.wavSHA256 = QString(64, u'b');
        made.admission.attemptId = QLatin1String(attemptId);
        made.admission.sourceSHA256 = QStringLiteral("ab") + QString(62, u'c');
        made.admission.sourceByteLength = 48'001;
        // Gives 1000.0208333..., a fraction that must survive being written and read without
        // rounding. The divisor has to be 48.0, as whole-number division would give 1000.
        made.admission.durationMs = 48'001 / 48.0;
        made.admission.title = QStringLiteral("Standup notes");
        made.admission.recordedAt = QStringLiteral("2026-03-04T05:06:07Z");
        made.admission.language = QStringLiteral("auto");
        made.admission.provider = QStringLiteral("hosted-fast");
        made.admission.model = QStringLiteral("model-1");
        made.admission.expectedRevision = QString(64, u'd');
        if (withFinishTimeout)
            made.savedAudioFinishTimeoutMs = 45'000;
        return made;
    }

    // The attempt as the service would answer about the entry's admission.
    static QJsonObject attemptOf(const TranscriptionRetryEntry &journaled, const QString &state = QStringLiteral("active"))
    {
        // The provider, model and expected revision are dereferenced below, so the entry passed in
        // must have all three, as one from entry() does.
        const TranscriptionRetryAdmission &admission = journaled.admission;
        return QJsonObject{
            {QStringLiteral("attemptId"), admission.attemptId},
            {QStringLiteral("recordingId"), journaled.recordingId},
            {QStringLiteral("state"), state},
            {QStringLiteral("sourceSHA256"), admission.sourceSHA256},
            {QStringLiteral("sourceByteLength"), admission.sourceByteLength},
            {QStringLiteral("durationMs"), admission.durationMs},
            {QStringLiteral("provider"), *admission.provider},
            {QStringLiteral("model"), *admission.model},
            {QStringLiteral("expectedRevision"), *admission.expectedRevision},
        };
    }

    static QByteArray envelopeOf(const QJsonObject &attempt, const std::optional<QJsonObject> &recording = std::nullopt)
    {
        QJsonObject envelope{{QStringLiteral("attempt"), attempt}};
        // Without a recording the key is left out altogether and not written as null.
        if (recording)
            envelope.insert(QStringLiteral("recording"), *recording);
        return QJsonDocument(envelope).toJson(QJsonDocument::Compact);
    }

    // Writes `entries` as the journal the next retrier loads.
    void journalOnDisk(const TranscriptionRetryJournal::Entries &entries) const { TranscriptionRetryJournal(folder).write(entries); }

    template<typename Retrier = ScriptedRetrier>
    std::unique_ptr<Retrier> makeRetrier()
    {
        // The journal is read from disk here, once, so a test must write its entries before this
        // call. The credential callback and the references to transport and scheduler tie the
        // retrier to the fixture, which has to outlive it.
        return std::make_unique<Retrier>(
            APIBase(hosted.apiBase()), folder, TranscriptionRetryJournal(folder).load(),
            [this] {
                // Lets a test tell how often the retrier asked for a credential.
                ++credentialRequests;
                return credentialWith(QString::fromLatin1(token), tokenExpiry);
            },
            HostedTranscriptionRetrier::RenewalSource(), *transport, scheduler);
    }

    QByteArray journalBytes() const
    {
        QFile file(folder + QStringLiteral("/transcription-retries.json"));
        // A file that is missing or cannot be opened gives the same empty bytes as an empty one,
        // so an empty result is enough to show that no entry was written.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The order of these members matters, since they are initialised from top to bottom: the
    // transport needs the scheduler, the folder needs the home, and the token is granted by the
    // double's broker.
    HostedDouble hosted{TestCertificates::shared().serverConfiguration};
    FakeScheduler scheduler;
    std::unique_ptr<CloudHTTPSession> transport = CloudHTTP::session(scheduler, {TestCertificates::shared().authority});
    TemporaryHome home;
    QString folder = home.filePath(QStringLiteral("hosted-state"));
    QByteArray token = hosted.broker.grantAccessToken();
    // Far enough ahead that a stream never renews it.
    ReferenceDate tokenExpiry{1e9};
    int credentialRequests = 0;
};

// The kind of TranscriptionRetryError `operation` threw; none when it threw none.
inline std::optional<TranscriptionRetryError::Kind> retryErrorOf(const std::function<void()> &operation)
{
    // Other exception types pass through, so an unexpected one fails the test and is not mistaken
    // for no error.
    try {
        operation();
    } catch (const TranscriptionRetryError &error) {
        return error.kind();
    }
    return std::nullopt;
}
