// SPDX-License-Identifier: GPL-3.0-or-later
// The step transport with a launcher that records what would run; the step itself, through the
// recognizer stand-in in the sandbox, is in integration/LocalWhisperStepTransportSandboxTest.
#include <QuorvantisFoundation/Json.h>
#include <QuorvantisFoundation/Sha256.h>
#include <QuorvantisLocalIntegration/steps/LocalWhisperStepCapability.h>
#include <QuorvantisLocalIntegration/steps/LocalWhisperStepTransport.h>

#include <tests/QuorvantisLocalIntegration/LocalSessionFixture.h>
#include <tests/QuorvantisLocalIntegration/runtime/RuntimeFiles.h>
#include <tests/support/FakeSandboxedProcessLauncher.h>
#include <tests/support/IncludedRuntime.h>
#include <tests/support/TemporaryHome.h>

#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace {

using namespace run_outcome;
using TransportJob = LocalWhisperStepTransport::Job;

// Checks what the step transport asks a launcher to run and how each run's end is reported. The
// fixture installs a helper and a model and builds a configuration; the tests then hand jobs to
// recognize and compare the outcome with what the launcher recorded. Since no response is ever
// written, an accepted job ends in the audio failure, the same outcome a refused job gets, so the
// recorded starts tell the two apart. The launcher is shared by all transports of a test, so its
// starts add up across them.
const LocalWhisperStepContext kContext{.nextOffsetSamples16k = 160,
                                       .helperSHA256 = QString(64, QLatin1Char('a')),
                                       .modelSHA256 = QString(64, QLatin1Char('b')),
                                       .settingsSHA256 = QString(64, QLatin1Char('c')),
                                       .resolvedLanguage = QStringLiteral("en"),
                                       .promptTokens = {50364}};

// Keeps the request and input each step wrote when the recognizer starts, then lets the fake
// decide how the run ends; it writes no response.
class RecordingLauncher final : public SandboxedProcessLauncher {
public:
    // Public so that a test can script the child's states before the run and read its record
    // afterwards.
    FakeSandboxedProcessLauncher fake;
    // These lists have no lock and are filled on the thread that runs the step, so reading them
    // during a run would be a data race.
    QList<QByteArray> requests; // read once the steps have ended
    QList<QByteArray> inputs;
    // Atomic because the cancel test polls it from its own thread while the step runs on another.
    std::atomic<int> starts = 0;

    bool isAvailable() const override { return true; }
    SandboxedStart start(const SandboxedCommand &command) override
    {
        // The files have to be read here, because the step's folder is gone once recognize has
        // ended.
        requests.append(runtime_files::readAll(command.workingDirectory + QStringLiteral("/request.json")));
        inputs.append(runtime_files::readAll(command.workingDirectory + QStringLiteral("/input.wav")));
        // Counted after both files are kept, so whoever sees the new count knows that the
        // recording for that start is complete.
        ++starts;
        return fake.start(command);
    }
};

// Byte counts and offsets refer to the captured PCM, where 3 bytes become one 16 kHz sample in the
// request: 1,452,000 bytes give 484,000 samples. The audio is a constant byte, since only its
// length and digest matter here.
TransportJob job(qint64 offsetBytes, qint64 bytes, bool final, bool preview = false,
        std::optional<LocalWhisperStepContext> context = std::nullopt)
{
    return {.generation = 1, .offsetBytes = offsetBytes, .pcm = QByteArray(bytes, '\1'), .context = context,
            .final = final, .preview = preview};
}

class LocalWhisperStepTransportTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The executable and the model are put in place before configured() runs, which reads the
        // executable path from this member.
        executable = included_runtime::installNativeStep(*bundle, home.filePath(QStringLiteral("share")));
        local_session::writeModel(model(), local_session::kMultilingual);
        configuration = configured();
        // A configuration that advertises no helper becomes an empty string here, which the
        // assertion below turns into a failure. A fatal failure in SetUp keeps the test body from
        // running.
        advertised = LocalWhisperStepCapability::advertisedHelperHash(configuration).value_or(QString());
        ASSERT_EQ(advertised, sha256Hex(included_runtime::standInBytes()));
    }

    QString model() const { return home.filePath(QStringLiteral("model.bin")); }
    QString workingDirectory() const { return home.filePath(QStringLiteral("state/local-runtime")); }
    // A working directory that doesn't exist also gives an empty list, so this shows that no step
    // folder is left, not that the directory was ever made.
    QStringList stepFolders() const { return QDir(workingDirectory()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }
    const std::vector<SandboxedCommand> &started() const { return launcher->fake.record->started; }

    LocalWhisperConfiguration configured(double timeout = 600) const
    {
        return LocalWhisperConfiguration::validated({.executableURL = QUrl::fromLocalFile(executable),
                                                     .modelURL = QUrl::fromLocalFile(model()),
                                                     .workingDirectory = QUrl::fromLocalFile(workingDirectory()),
                                                     .timeout = timeout},
                                                    {.bundle = bundle});
    }

    std::unique_ptr<LocalWhisperStepTransport> transport(const QString &helperHash)
    {
        // Uses the configuration as it is at the time of the call, so a test that changes the
        // installed runtime must assign a new configuration first.
        return std::make_unique<LocalWhisperStepTransport>(configuration, QStringLiteral("en"), helperHash, launcher);
    }

    // Static, so the cancel test can call it from another thread without going through the
    // fixture. The lambda drops whatever recognize returns; only the way it ended is compared.
    static Outcome outcome(LocalWhisperStepTransport &transport, const TransportJob &job)
    {
        return outcomeOf([&] { transport.recognize(job); });
    }

    // Declared first and so destroyed last: the temporary folder outlives the other members.
    TemporaryHome home;
    std::shared_ptr<included_runtime::FixedBundle> bundle = std::make_shared<included_runtime::FixedBundle>();
    QString executable;
    LocalWhisperConfiguration configuration;
    QString advertised;
    std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
};

TEST_F(LocalWhisperStepTransportTest, ACancelledTransportTouchesNothing)
{
    const std::unique_ptr<LocalWhisperStepTransport> cancelled = transport(advertised);
    cancelled->cancel();
    EXPECT_EQ(outcome(*cancelled, job(0, 4800, true)), kCancelled);
    // SetUp leaves this directory uncreated, so its absence shows that the cancel is noticed
    // before any folder is made.
    EXPECT_FALSE(QFileInfo::exists(workingDirectory()));
    EXPECT_TRUE(started().empty());
    EXPECT_EQ(cancelled->baseline(), std::nullopt);
}

TEST_F(LocalWhisperStepTransportTest, OnlyTheAdvertisedExecutableSteps)
{
    // The installed file is intact and only the expected digest differs. That this starts nothing
    // shows in the count of one further down, which belongs to the next transport.
    EXPECT_EQ(outcome(*transport(QString(64, QLatin1Char('0'))), job(0, 4800, true)), failure(Case::executable))
        << "another digest on disk";

    const std::unique_ptr<LocalWhisperStepTransport> expired = transport(advertised);
    EXPECT_EQ(outcome(*expired, job(0, 4800, true)), failure(Case::audio)) << "no response was written";
    // The baseline is kept although the run itself failed, because it describes the helper's files
    // and not the result.
    ASSERT_TRUE(expired->baseline());
    EXPECT_EQ(QString::fromLatin1(expired->baseline()->files.front().sha256.toHex()), advertised);
    // Dropping the identity is enough to refuse the next job, although the file on disk is
    // unchanged and the same job ran a moment ago.
    expired->expireIdentity();
    EXPECT_EQ(expired->baseline(), std::nullopt);
    EXPECT_EQ(outcome(*expired, job(0, 4800, true)), failure(Case::executable)) << "the tracker is off";
    EXPECT_EQ(started().size(), 1U);

    // A script advertised with its own digest is still no executable for this machine.
    const QByteArray script("#!/bin/sh\nexit 0\n");
    included_runtime::install(*bundle->resources, script);
    // The manifest has to describe the script too; the assertion below then proves that its digest
    // really is advertised, so the refusal can't come from a digest mismatch.
    included_runtime::writeRuntimeManifest(QFileInfo(executable).path(), included_runtime::nativeStepManifest(script));
    configuration = configured();
    ASSERT_EQ(LocalWhisperStepCapability::advertisedHelperHash(configuration), sha256Hex(script));
    EXPECT_EQ(outcome(*transport(sha256Hex(script)), job(0, 4800, true)), failure(Case::executable)) << "a script";

    // Still the single start from before the identity expired, counted across all three
    // transports.
    EXPECT_EQ(started().size(), 1U);
    EXPECT_EQ(stepFolders(), QStringList());
}

TEST_F(LocalWhisperStepTransportTest, JobsOutOfBoundsNeverRun)
{
    // The first two rows lie 480 bytes either side of 1,452,000, the non-final length accepted
    // below, and the third lies 480 above the accepted final length of 2,928,000. An offset of
    // -480 is a multiple of 480 like the accepted offsets, so that row tests the sign alone.
    const struct {
        const char *name;
        TransportJob job;
    } rows[] = {
        {"non-final of 1,451,520 bytes", job(0, 1451520, false)},
        {"non-final of 1,452,480 bytes", job(0, 1452480, false)},
        {"final of 2,928,480 bytes", job(0, 2928480, true)},
        {"empty final", job(0, 0, true)},
        {"offset off the grid", job(100, 4800, true)},
        {"negative offset", job(-480, 4800, true)},
    };
    const std::unique_ptr<LocalWhisperStepTransport> steps = transport(advertised);
    for (const auto &row : rows)
        EXPECT_EQ(outcome(*steps, row.job), failure(Case::audio)) << row.name;
    // This is the check that separates refusal from a run without a response, as both end in the
    // audio failure.
    EXPECT_TRUE(started().empty());
    EXPECT_EQ(stepFolders(), QStringList());

    EXPECT_EQ(outcome(*steps, job(0, 480, true)), failure(Case::audio)) << "runs, and finds no response";
    // The context's next offset of 160 is not the 484,000 samples this job starts at, and the step
    // still runs; the transport passes the context on as given.
    EXPECT_EQ(outcome(*steps, job(1452000, 1452000, false, false, kContext)), failure(Case::audio));
    EXPECT_EQ(outcome(*steps, job(2928000, 2928000, true)), failure(Case::audio));
    // Fatal, because the recordings are indexed below.
    ASSERT_EQ(started().size(), 3U);
    EXPECT_EQ(stepFolders(), QStringList());

    const QJsonObject first = json::parseObject(launcher->requests[0]);
    // Compares the whole object, so an extra key fails as well. The input digest covers the WAV
    // file including its header, and a missing context is written as null, not left out.
    EXPECT_EQ(first, (QJsonObject{{QStringLiteral("schemaVersion"), 1},
                                  {QStringLiteral("final"), true},
                                  {QStringLiteral("offsetSamples16k"), 0},
                                  {QStringLiteral("inputSHA256"), sha256Hex(launcher->inputs[0])},
                                  {QStringLiteral("modelSHA256"), sha256Hex(runtime_files::readAll(model()))},
                                  {QStringLiteral("helperSHA256"), advertised},
                                  {QStringLiteral("context"), QJsonValue::Null}}));
    // 480 bytes are 240 captured samples, which become 160 samples or 320 bytes after the 44-byte
    // header.
    EXPECT_EQ(launcher->inputs[0].size(), 44 + 320) << "160 samples at 16 kHz";
    const QJsonObject second = json::parseObject(launcher->requests[1]);
    // The offset of 1,452,000 bytes divided by 3.
    EXPECT_EQ(second.value(QStringLiteral("offsetSamples16k")), QJsonValue(484000));
    EXPECT_EQ(second.value(QStringLiteral("final")), QJsonValue(false));
    EXPECT_EQ(LocalWhisperStepContext::fromJson(second.value(QStringLiteral("context")).toObject()), kContext);
    EXPECT_EQ(launcher->inputs[1].size(), 44 + 968000);
}

TEST_F(LocalWhisperStepTransportTest, CommandLines)
{
    // Timestamps are switched off only for a preview at offset 0 without a context. The second,
    // third and fourth rows each change one of these three conditions, and each brings the
    // timestamps back.
    const struct {
        const char *name;
        TransportJob job;
        bool withoutTimestamps;
    } rows[] = {
        {"first preview", job(0, 24000, true, true), true},
        {"first preview with a context", job(0, 24000, true, true, kContext), false},
        {"later preview", job(480, 24000, true, true), false},
        {"final step from the start", job(0, 24000, true), false},
        {"non-final step", job(0, 1452000, false), false},
    };
    const std::unique_ptr<LocalWhisperStepTransport> steps = transport(advertised);
    for (const auto &row : rows) {
        // The outcome is ignored because each run lacks a response; only the recorded command
        // matters.
        outcome(*steps, row.job);
        ASSERT_FALSE(started().empty());
        // A reference into the launcher's vector, which another start may invalidate, so it is
        // taken anew for each row.
        const SandboxedCommand &command = started().back();
        const QString folder = command.workingDirectory;
        // The anchored pattern makes this a match of the whole name: "step-" and an upper-case
        // UUID, with nothing around it.
        EXPECT_TRUE(QFileInfo(folder).fileName().contains(
            QRegularExpression(QRegularExpression::anchoredPattern(QStringLiteral("step-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}")))))
            << folder.toStdString();
        QStringList expected{QStringLiteral("--model"), model(),
                             QStringLiteral("--file"), folder + QStringLiteral("/input.wav"),
                             QStringLiteral("--language"), QStringLiteral("en"),
                             QStringLiteral("--threads"), QStringLiteral("4"),
                             QStringLiteral("--output-file"), folder + QStringLiteral("/transcript"),
                             QStringLiteral("--no-prints"), QStringLiteral("--no-gpu"),
                             QStringLiteral("--quorvantis-step-v1"), QStringLiteral("--quorvantis-step-request"),
                             folder + QStringLiteral("/request.json")};
        // The optional flag comes last; the list comparison below is sensitive to order.
        if (row.withoutTimestamps)
            expected << QStringLiteral("--no-timestamps");
        EXPECT_EQ(command.program, executable) << row.name;
        EXPECT_EQ(command.arguments, expected) << row.name;
    }
    EXPECT_EQ(stepFolders(), QStringList());
}

TEST_F(LocalWhisperStepTransportTest, TimeLimits)
{
    // The limit is the smaller of the configured timeout and a cap for the kind of job: 10 seconds
    // stay 10 for all three, while 600 are cut to 15 for a preview and 60 for the others. The
    // preview here is also marked final, so the preview flag decides.
    const LocalWhisperConfiguration quick = configured(10);
    const LocalWhisperConfiguration patient = configured(600);
    const TransportJob preview = job(0, 24000, true, true);
    const TransportJob final = job(0, 24000, true);
    const TransportJob step = job(0, 1452000, false);
    using Seconds = std::chrono::duration<double>;
    EXPECT_EQ(LocalWhisperStepTransport::timeLimit(quick, preview), Seconds(10));
    EXPECT_EQ(LocalWhisperStepTransport::timeLimit(quick, final), Seconds(10));
    EXPECT_EQ(LocalWhisperStepTransport::timeLimit(quick, step), Seconds(10));
    EXPECT_EQ(LocalWhisperStepTransport::timeLimit(patient, preview), Seconds(15));
    EXPECT_EQ(LocalWhisperStepTransport::timeLimit(patient, final), Seconds(60));
    EXPECT_EQ(LocalWhisperStepTransport::timeLimit(patient, step), Seconds(60));
}

TEST_F(LocalWhisperStepTransportTest, ACancelDuringARunKillsItsGroupForGood)
{
    // The child is reported as running, so the step doesn't end by itself before the cancel.
    launcher->fake.polls = {{.kind = SandboxedChildState::Kind::running}};
    const std::shared_ptr<LocalWhisperStepTransport> running = transport(advertised);
    // The lambda holds its own share of the transport, which keeps it alive for as long as the
    // step runs.
    std::future<Outcome> step =
        std::async(std::launch::async, [running] { return outcome(*running, job(0, 1452000, false)); });
    // Cancelling before the start would only repeat the case of a transport cancelled in advance.
    ASSERT_TRUE(runUntil([this] { return launcher->starts == 1; }, std::chrono::seconds(30)));
    running->cancel();
    // This step's own limit is 60 seconds, so a prompt end within 30 comes from the cancel and not
    // from the time limit.
    ASSERT_EQ(step.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(step.get(), kCancelled);
    // At least one, since the kill may be repeated; the number isn't part of the rule.
    EXPECT_GE(launcher->fake.record->groupKills, 1);
    EXPECT_EQ(running->baseline(), std::nullopt);

    EXPECT_EQ(outcome(*running, job(0, 4800, true)), kCancelled);
    // The second job added no start: a cancel holds for the transport's whole life, not just for
    // the run it interrupted.
    EXPECT_EQ(started().size(), 1U);
    EXPECT_EQ(stepFolders(), QStringList());
}

} // namespace
