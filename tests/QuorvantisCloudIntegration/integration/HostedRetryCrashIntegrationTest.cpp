// SPDX-License-Identifier: GPL-3.0-or-later
// A retry whose process is killed at each step: the next run resumes the same attempt, the
// service is never sent a different admission or a second attempt, and the text is the service's.
#include <QuorvantisCloudIntegration/retry/TranscriptionRetryJournal.h>
#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisLib/capture/CaptureWav.h>

#include <tests/doubles/hosted/HostedDouble.h>
#include <tests/support/EventLoop.h>
#include <tests/support/TestCertificates.h>

#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace hosted_retry_crash_integration_test {

using namespace std::chrono_literals;

// Each crash is real: the retry runs in a separate process against a service double held by the
// test, so only what the runner left in its state folder, and what the double has recorded,
// outlives a kill. A test sets `recordingId` first, because the folder, the journal key and the
// service path all derive from it. One run is then started and killed, `journaled()` reads what it
// left on disk, and `runToTheEnd()` starts a second run on the same folder. The double stays up
// across both runs, so it can show whether they sent the same admission.
class HostedRetryCrashIntegration : public ::testing::Test {
protected:
    HostedRetryCrashIntegration()
    {
        QFile pem(folder.filePath(QStringLiteral("authority.pem")));
        if (!pem.open(QIODevice::WriteOnly) || pem.write(TestCertificates::shared().authority.toPem()) < 0)
            throw std::runtime_error("cannot write the authority");
        QFile wav(folder.filePath(QStringLiteral("capture.wav")));
        // 96,000 bytes at 24,000 samples a second, mono, 2 bytes a sample, are two seconds of
        // audio. The file is closed when the constructor returns, so a runner finds it complete.
        if (!wav.open(QIODevice::WriteOnly) || wav.write(wavHeader(96'000, 24000, 1, 16) + QByteArray(96'000, '\x11')) < 0)
            throw std::runtime_error("cannot write the audio");
        // A retry-mode stream needs an allowance that fits the recording.
        hosted.stream.script.audioDurationMs = 3'600'000;
    }

    // Starts a runner for the recording; its output is collected in `said`.
    void start()
    {
        // Output of the killed run must go, or the waits for "recognized " and for a full line
        // would be met before the new run has said anything.
        said.clear();
        runner = std::make_unique<QProcess>();
        QObject::connect(runner.get(), &QProcess::readyReadStandardOutput, [this] { said += runner->readAllStandardOutput(); });
        // The id goes in as upper case, while the journal lookup and the service path here use
        // lower case, so these checks also depend on the runner normalizing it.
        runner->start(QStringLiteral(QUORVANTIS_RETRY_RUNNER),
                      {stateFolder(), hosted.apiBase(), folder.filePath(QStringLiteral("authority.pem")), QString::fromLatin1(token),
                       folder.filePath(QStringLiteral("capture.wav")), recordingId.toUpper()});
        ASSERT_TRUE(runner->waitForStarted(10'000));
    }

    void kill()
    {
        runner->kill();
        // Waiting for the exit means no live process is still writing the journal when the test
        // reads it.
        ASSERT_TRUE(runUntil([&] { return runner->state() == QProcess::NotRunning; }, 10s));
    }

    // The text a runner recognized, once it has recorded it as applied.
    QString runToTheEnd()
    {
        start();
        if (!runUntil([&] { return said.contains("\n") || runner->state() == QProcess::NotRunning; }, 60s))
            return {};
        // The "go" line is written only after the first output line, which lets a test stop a run
        // between its result and its record of applying it.
        runner->write("go\n");
        runUntil([&] { return runner->state() == QProcess::NotRunning; }, 30s);
        // `value()` gives an empty line where output is missing, so a runner that died early is
        // reported as a failure instead of indexing out of range. "recognized " is 11 characters,
        // hence the `mid(11)` below.
        const QList<QByteArray> lines = said.split('\n');
        if (!lines.value(0).startsWith("recognized ") || lines.value(1) != "applied")
            ADD_FAILURE() << said.toStdString() << runner->readAllStandardError().toStdString();
        return QString::fromUtf8(lines.value(0).mid(11));
    }

    QString stateFolder() const { return folder.filePath(QStringLiteral("state-") + recordingId); }

    std::optional<TranscriptionRetryEntry> journaled() const
    {
        // A journal object made afresh for each call loads what is on disk now, not what an
        // earlier call saw.
        const TranscriptionRetryJournal::Entries entries = TranscriptionRetryJournal(stateFolder()).load();
        const auto found = entries.constFind(recordingId);
        return found == entries.cend() ? std::nullopt : std::optional(*found);
    }

    QByteArray retriesPath() const { return "/api/v1/recordings/" + recordingId.toLatin1() + "/transcription-retries"; }

    HostedDouble hosted{TestCertificates::shared().serverConfiguration};
    // Declared after `hosted`, whose broker must exist before it can grant the token.
    QByteArray token = hosted.broker.grantAccessToken();
    QTemporaryDir folder;
    QString recordingId;
    std::unique_ptr<QProcess> runner;
    QByteArray said;
};

TEST_F(HostedRetryCrashIntegration, ARunKilledAtAnyStepIsResumedByTheNextOne)
{
    struct Row {
        const char *point;
        // Arms the kill; returns once the runner is dead.
        std::function<void()> crash;
    };
    const Row rows[] = {
        {"after the journal write, before the service saw the admission",
         [this] {
             HttpFault unseen;
             unseen.replacement = HttpAnswer::json(503, "{}");
             unseen.drop = HttpFault::Drop::beforeStatus;
             hosted.server().fault("POST", retriesPath(), unseen);
             // The observer sees every POST, so the flag limits it to one kill.
             bool killed = false;
             hosted.server().observe([&](const HttpStandIn::Request &request) {
                 if (request.method == "POST" && !killed) {
                     killed = true;
                     runner->kill();
                 }
             });
             start();
             ASSERT_TRUE(runUntil([&] { return runner->state() == QProcess::NotRunning; }, 60s));
             // The observer refers to the local `killed`, so it has to be removed before this
             // function returns; the resuming run sends requests too.
             hosted.server().observe({});
         }},
        {"after the admission's answer",
         [this] {
             bool killed = false;
             hosted.server().observeAnswers([&](const HttpStandIn::Request &request, int status) {
                 // Waiting for status 200 puts the kill after the service has accepted the
                 // attempt, unlike the row above.
                 if (request.method == "POST" && status == 200 && !killed) {
                     killed = true;
                     runner->kill();
                 }
             });
             start();
             ASSERT_TRUE(runUntil([&] { return runner->state() == QProcess::NotRunning; }, 60s));
             hosted.server().observeAnswers({});
         }},
        {"while the audio streams",
         [this] {
             // The service takes the first chunk and acknowledges nothing more.
             const HostedStreamScript usual = hosted.stream.script;
             hosted.stream.script.window = 24'000;
             hosted.stream.script.acknowledgeUpTo = 0;
             // Streams of earlier rows stay in the list and already hold audio; only a count above
             // this one shows that `back()` belongs to this run.
             const size_t before = hosted.stream.sessions().size();
             start();
             ASSERT_TRUE(runUntil([&] { return hosted.stream.sessions().size() > before && hosted.stream.sessions().back().audioBytes > 0; }, 60s));
             kill();
             // The resuming run needs the usual script back, or its stream would stall in the same
             // way.
             hosted.stream.script = usual;
         }},
        {"after the result, before it was recorded as applied",
         [this] {
             start();
             // No "go" has been written at this point, so the run is killed with its result
             // printed but not yet confirmed.
             ASSERT_TRUE(runUntil([&] { return said.contains("recognized "); }, 60s));
             kill();
         }},
    };
    for (const Row &row : rows) {
        // A new id gives each row an empty state folder and its own list of admissions, so no row
        // can pass on what another left behind.
        recordingId = uuidText(QUuid::createUuid(), UuidCase::Lower);
        row.crash();
        const std::optional<TranscriptionRetryEntry> left = journaled();
        ASSERT_TRUE(left) << row.point;

        const QString text = runToTheEnd();
        const std::optional<TranscriptionRetryEntry> after = journaled();
        ASSERT_TRUE(after) << row.point;
        EXPECT_EQ(after->admission.attemptId, left->admission.attemptId) << row.point;
        EXPECT_TRUE(after->appliedResultRevision) << row.point;
        const QList<QByteArray> admissions = hosted.retries.admissions(recordingId);
        ASSERT_FALSE(admissions.isEmpty()) << row.point;
        // Sending the admission again is allowed, but each copy must match, byte for byte, the
        // compact JSON of the entry journaled before the resume.
        for (const QByteArray &admission : admissions)
            EXPECT_EQ(admission, QJsonDocument(left->admission.toJson()).toJson(QJsonDocument::Compact)) << row.point;
        // The runner's text has to agree with both the recording the service keeps and the retry
        // script's transcript.
        EXPECT_EQ(text, hosted.recordings.stored(recordingId)->transcript) << row.point;
        EXPECT_EQ(text, hosted.retries.script.transcript) << row.point;
    }
}

} // namespace hosted_retry_crash_integration_test
