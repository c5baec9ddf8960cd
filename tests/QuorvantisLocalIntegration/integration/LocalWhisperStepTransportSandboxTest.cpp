// SPDX-License-Identifier: GPL-3.0-or-later
// Native steps of the shipped recognizer, played by the stand-in, under the real sandbox launcher.
#include <QuorvantisFoundation/Json.h>
#include <QuorvantisLocalIntegration/steps/LocalWhisperStepCapability.h>
#include <QuorvantisLocalIntegration/steps/LocalWhisperStepTransport.h>
#include <QuorvantisPlatform/linux/PosixSpawnSandboxLauncher.h>

#include <tests/QuorvantisLocalIntegration/RunOutcome.h>
#include <tests/support/EventLoop.h>
#include <tests/support/IncludedRuntime.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/WhisperStandIn.h>

#include <QDir>

#include <gtest/gtest.h>

#include <future>

namespace {

using namespace run_outcome;
using Job = LocalWhisperStepTransport::Job;

// Drives the step transport through a real sandboxed process and checks what comes back, what was
// sent, and what is left on disk. A test builds a transport with scripted answers, feeds it jobs
// of 24 kHz 16-bit mono PCM, and reads the run reports that the played recognizer writes.
// Positions are bytes going in and 16 kHz samples coming out, so three bytes stand for one sample.
// The transport helper deletes the old report before it writes the model, which keeps report
// counts tied to the newest transport.
Job job(qint64 offsetBytes, qint64 bytes, bool final, std::optional<LocalWhisperStepContext> context = std::nullopt)
{
    QByteArray pcm(bytes, Qt::Uninitialized);
    // The pattern depends on the absolute offset, not on the index, so two jobs cut from
    // neighbouring offsets join into one unbroken signal. At offset 0 the bytes run 0, 7, 14 and
    // wrap below 251.
    for (qint64 index = 0; index < bytes; ++index)
        pcm[index] = char((offsetBytes + index) * 7 % 251);
    return {.generation = 1, .offsetBytes = offsetBytes, .pcm = pcm, .context = context, .final = final, .preview = false};
}

class LocalWhisperStepTransportSandbox : public testing::Test {
protected:
    // The executable must be installed before a test calls transport(), because the configuration
    // there is validated against this same bundle.
    void SetUp() override
    {
        executable = included_runtime::installNativeStep(*bundle, home.filePath(QStringLiteral("share")));
    }

    QString report() const { return stand_in::reportFolder(home.path()) + QStringLiteral("/report.jsonl"); }
    // Beside the report, where the stand-in may replace it.
    QString model() const { return stand_in::reportFolder(home.path()) + QStringLiteral("/model.bin"); }
    QString workingDirectory() const { return home.filePath(QStringLiteral("state/local-runtime")); }
    // Lists files and folders alike, so an empty list means that a step left no visible entry of
    // either kind behind.
    QStringList stepFolders() const { return QDir(workingDirectory()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }

    // A fresh transport whose recognizer answers as `steps` say.
    std::shared_ptr<LocalWhisperStepTransport> transport(const QList<stand_in::StepAnswer> &steps, bool sleepForever = false)
    {
        // Reports from an earlier transport in the same test would otherwise be counted with the
        // new ones; the table test builds one transport for every row.
        QFile::remove(report());
        stand_in::writeModel(model(), {.sleepForever = sleepForever, .report = report(), .steps = steps});
        const LocalWhisperConfiguration configuration = LocalWhisperConfiguration::validated(
            {.executableURL = QUrl::fromLocalFile(executable),
             .modelURL = QUrl::fromLocalFile(model()),
             .workingDirectory = QUrl::fromLocalFile(workingDirectory()),
             .timeout = 30},
            {.bundle = bundle});
        // The transport is given the digest advertised for this configuration, and the table below
        // shows an answer that echoes another recognizer digest being refused.
        const std::optional<QString> advertised = LocalWhisperStepCapability::advertisedHelperHash(configuration);
        // ASSERT cannot be used in a function that returns a value, so a missing digest is
        // recorded as a failure here and the empty fallback lets the function go on to return.
        EXPECT_TRUE(advertised);
        return std::make_shared<LocalWhisperStepTransport>(configuration, QStringLiteral("en-US"), advertised.value_or(QString()),
                                                           launcher);
    }

    // Must stay the first member: the launcher's initializer below already reads home.path(), and
    // members are initialized in the order they are declared.
    TemporaryHome home;
    std::shared_ptr<included_runtime::FixedBundle> bundle = std::make_shared<included_runtime::FixedBundle>();
    QString executable;
    std::shared_ptr<PosixSpawnSandboxLauncher> launcher = stand_in::reportingLauncher(home.path());
};

TEST_F(LocalWhisperStepTransportSandbox, StepsCarryTheirContextOn)
{
    const std::shared_ptr<LocalWhisperStepTransport> steps =
        transport({{.text = QStringLiteral(" Hello"), .promptTokens = {50364, 2425}},
                   {.text = QStringLiteral(" world.")}});
    const LocalWhisperStepResponse first = steps->recognize(job(0, 1452000, false));
    // 1452000 bytes are 726000 samples at 24 kHz, or 30.25 seconds, which makes 484000 samples at
    // 16 kHz.
    EXPECT_EQ(first.inputSamples16k, 484000);
    // The seek position equals the whole input, so this step settled all its audio and the next
    // one can start right at its end.
    EXPECT_EQ(first.nextSeekSamples16k, 484000);
    EXPECT_EQ(first.text, QStringLiteral(" Hello"));
    EXPECT_EQ(first.resolvedLanguage, QStringLiteral("en"));
    ASSERT_TRUE(first.nextContext);
    EXPECT_EQ(first.nextContext->promptTokens, QList<qint32>({50364, 2425}));

    // Starts at the byte where the first job stopped and hands over the context which that step
    // returned. The transport is given the context by its caller here; the job carries it.
    const LocalWhisperStepResponse second = steps->recognize(job(1452000, 30000, true, first.nextContext));
    EXPECT_TRUE(second.final);
    EXPECT_TRUE(second.eofComplete);
    // The same position as byte 1452000, told in 16 kHz samples. The 30000 new bytes are 15000
    // samples at 24 kHz and so 10000 at 16 kHz.
    EXPECT_EQ(second.offsetSamples16k, 484000);
    EXPECT_EQ(second.inputSamples16k, 10000);
    EXPECT_EQ(second.text, QStringLiteral(" world."));

    const QList<QJsonObject> reports = stand_in::readReports(report());
    ASSERT_EQ(reports.size(), 2);
    const QJsonObject request = reports[1].value(QStringLiteral("request")).toObject();
    // Compares what the process really received, read from its own report, and so catches a
    // context that is lost or changed while the request is written.
    EXPECT_EQ(LocalWhisperStepContext::fromJson(request.value(QStringLiteral("context")).toObject()), *first.nextContext);
    EXPECT_EQ(reports[1].value(QStringLiteral("input")).toObject().value(QStringLiteral("frames")), QJsonValue(10000));
    EXPECT_EQ(stepFolders(), QStringList());
}

// Runs one table of answers through fresh transports. A final step tolerates a sample count one
// off the expected number, while a non-final step must match exactly; wrong echoes, a step without
// progress and a model changed during the run are output failures.
TEST_F(LocalWhisperStepTransportSandbox, AnswersTheStepMustAccept)
{
    struct Row {
        const char *name;
        Job job;
        stand_in::StepAnswer answer;
        Outcome outcome;
    };
    // 30000 bytes make 10000 samples at 16 kHz, so the rows accept 9999 to 10001 and refuse 10002.
    const Job final = job(0, 30000, true);
    // 1452000 bytes make 484000 samples. One sample fewer is refused, and so are 160 more, which
    // is 10 ms at 16 kHz.
    const Job step = job(0, 1452000, false);
    const std::vector<Row> rows = {
        {"final, 9,999 samples", final, {.inputSamples16k = 9999}, kSuccess},
        {"final, 10,000 samples", final, {.inputSamples16k = 10000}, kSuccess},
        {"final, 10,001 samples", final, {.inputSamples16k = 10001}, kSuccess},
        {"final, 10,002 samples", final, {.inputSamples16k = 10002}, failure(Case::audio)},
        {"non-final, 484,000 samples", step, {.inputSamples16k = 484000}, kSuccess},
        {"non-final, 483,999 samples", step, {.inputSamples16k = 483999}, failure(Case::audio)},
        {"non-final, 484,160 samples", step, {.inputSamples16k = 484160}, failure(Case::audio)},
        {"input digest echoed wrongly", final, {.wrongEcho = QStringLiteral("inputSHA256")}, failure(Case::output)},
        {"recognizer digest echoed wrongly", final, {.wrongEcho = QStringLiteral("helperSHA256")}, failure(Case::output)},
        {"offset echoed wrongly", final, {.wrongEcho = QStringLiteral("offsetSamples16k")}, failure(Case::output)},
        {"non-final settled nowhere", step, {.nextSeekSamples16k = 0}, failure(Case::output)},
        {"the model touched during the run", final, {.touchModel = true}, failure(Case::output)},
    };
    for (const Row &row : rows) {
        const std::shared_ptr<LocalWhisperStepTransport> steps = transport({row.answer});
        EXPECT_EQ(outcomeOf([&] { steps->recognize(row.job); }), row.outcome) << row.name;
        // Checked for refused answers as well as accepted ones, since cleanup must not depend on
        // how the step ended.
        EXPECT_EQ(stepFolders(), QStringList()) << row.name;
    }

    // Kept out of the table because this answer is expected as a thrown JsonError, not as one of
    // the outcomes the rows compare.
    const std::shared_ptr<LocalWhisperStepTransport> broken = transport({{.broken = true}});
    EXPECT_THROW(broken->recognize(final), JsonError);
    EXPECT_EQ(stepFolders(), QStringList());
}

TEST_F(LocalWhisperStepTransportSandbox, ACancelEndsTheRunningStep)
{
    const std::shared_ptr<LocalWhisperStepTransport> running = transport({{.text = QStringLiteral("never")}}, true);
    // std::launch::async forces a second thread; a deferred task would not start until get(), and
    // the wait for a report below would time out. The captured shared pointer keeps the transport
    // alive in that thread.
    std::future<Outcome> step =
        std::async(std::launch::async, [running] { return outcomeOf([&] { running->recognize(job(0, 30000, true)); }); });
    // One report proves that the process has started, so the cancel hits a running step and not
    // one still being prepared.
    ASSERT_TRUE(runUntil([this] { return stand_in::readReports(report()).size() == 1; }, std::chrono::seconds(20)));
    running->cancel();
    ASSERT_EQ(step.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(step.get(), kCancelled);
    // Cancelling is lasting: a later job on the same transport ends as cancelled too, and the
    // report count of one below shows that no second process reported a run.
    EXPECT_EQ(outcomeOf([&] { running->recognize(job(0, 30000, true)); }), kCancelled);
    EXPECT_EQ(stand_in::readReports(report()).size(), 1);
    EXPECT_EQ(stepFolders(), QStringList());
}

} // namespace
