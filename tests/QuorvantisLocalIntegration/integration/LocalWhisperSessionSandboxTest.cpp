// SPDX-License-Identifier: GPL-3.0-or-later
// The session running the recognizer stand-in under the real sandbox launcher.
#include <QuorvantisLocalIntegration/session/LocalWhisperSession.h>
#include <QuorvantisPlatform/linux/PosixSpawnSandboxLauncher.h>

#include <tests/QuorvantisLocalIntegration/LocalSessionFixture.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/WhisperStandIn.h>

#include <gtest/gtest.h>

namespace {

using namespace local_session;
using namespace run_outcome;

const QString kSessionCaptureID = QStringLiteral("0E3B9A71-5C2D-4F68-8B14-7D9E6A2C5F03");

class LocalWhisperSessionSandbox : public testing::Test {
protected:
    // 24000 frames at 24 kHz make one second, the duration that request() states.
    void SetUp() override { stand_in::writeWav(home.filePath(QStringLiteral("capture.wav")), 24000, 24000); }

    QString stateDirectory() const { return home.filePath(QStringLiteral("state")); }
    QString report() const { return stand_in::reportFolder(home.path()) + QStringLiteral("/report.jsonl"); }

    // Each call overwrites the same model.bin, so a session has to finish its run before the next
    // one is made, or it would run with the other's behaviour. The time-out is in seconds.
    std::shared_ptr<LocalWhisperSession> session(stand_in::Behaviour behaviour, double timeout = 20)
    {
        behaviour.report = report();
        stand_in::writeModel(home.filePath(QStringLiteral("model.bin")), behaviour);
        const LocalWhisperConfiguration configuration = LocalWhisperConfiguration::validated(
            {.executableURL = QUrl::fromLocalFile(stand_in::executable()),
             .modelURL = QUrl::fromLocalFile(home.filePath(QStringLiteral("model.bin"))),
             .workingDirectory = QUrl::fromLocalFile(stateDirectory() + QStringLiteral("/local-runtime")),
             .timeout = timeout},
            {});
        // The callbacks drop what they are given and the optional helpers are null, so a test sees
        // only the result of the finish and the files on disk.
        return std::make_shared<LocalWhisperSession>(
            LocalWhisperSession::Parts{.configuration = configuration,
                                       .captureID = kSessionCaptureID,
                                       .onNotice = [](const QString &) {},
                                       .onEnhancement = [](const QString &, const QString &) {},
                                       .backgroundWork = nullptr,
                                       .launcher = launcher,
                                       .cleanup = nullptr,
                                       .localTiming = nullptr,
                                       .preview = nullptr});
    }

    // The default language has spaces and a region on purpose: it has to reach the recognizer as
    // plain "en".
    RecordingTranscriptionRequest request(const QString &language = QStringLiteral(" en-US ")) const
    {
        return {.captureID = kSessionCaptureID,
                .audioURL = QUrl::fromLocalFile(home.filePath(QStringLiteral("capture.wav"))),
                .duration = std::chrono::seconds(1),
                .language = language};
    }

    TemporaryHome home;
    // Built from home.path(), so it has to stay below `home`.
    std::shared_ptr<PosixSpawnSandboxLauncher> launcher = stand_in::reportingLauncher(home.path());
};

TEST_F(LocalWhisperSessionSandbox, OneSandboxedRunGivesTheTrimmedTranscript)
{
    const std::shared_ptr<LocalWhisperSession> once = session({.text = QStringLiteral("  hello world \n")});
    const Finished finished = finish(*once, request());
    EXPECT_EQ(finished.outcome, kSuccess);
    EXPECT_EQ(finished.result, (RecordingProviderResult{.rawText = QStringLiteral("hello world"), .processedText = std::nullopt}));

    const QList<QJsonObject> reports = stand_in::readReports(report());
    ASSERT_EQ(reports.size(), 1);
    const QStringList arguments = reports.front().value(QStringLiteral("arguments")).toVariant().toStringList();
    // The exact count makes an added or dropped option fail here, and keeps the fixed positions
    // read below meaningful.
    ASSERT_EQ(arguments.size(), 14);
    EXPECT_EQ(arguments.mid(4, 2), QStringList({QStringLiteral("--language"), QStringLiteral("en")}));
    // The one-second capture was written with 24000 frames at 24 kHz, so 16000 frames at 16 kHz
    // show that the session converted it before the run.
    EXPECT_EQ(reports.front().value(QStringLiteral("input")).toObject(),
              QJsonObject({{QStringLiteral("rate"), 16000}, {QStringLiteral("channels"), 1}, {QStringLiteral("frames"), 16000}}));
    EXPECT_EQ(runtimeEntries(stateDirectory()), QStringList());
}

TEST_F(LocalWhisperSessionSandbox, EveryFailedRunEndsAsItsErrorAndLeavesNoRunFolder)
{
    struct Row {
        const char *name;
        stand_in::Behaviour behaviour;
        double timeout;
        Outcome outcome;
    };
    // The first row exits normally, but its text trims to nothing, which counts as an output
    // error. The second writes a usable text and still fails, as the exit code decides. The third
    // sleeps past a time-out of one second.
    const std::vector<Row> rows = {
        {"empty transcript", {.text = QStringLiteral(" \n")}, 20, failure(Case::output)},
        {"exit 3", {.text = QStringLiteral("hello"), .exitCode = 3}, 20, failure(LocalTranscriptionError::failed(3))},
        {"time-out", {.sleepForever = true}, 1, failure(Case::timeout)},
    };
    for (const Row &row : rows) {
        const std::shared_ptr<LocalWhisperSession> failing = session(row.behaviour, row.timeout);
        EXPECT_EQ(finish(*failing, request()).outcome, row.outcome) << row.name;
        EXPECT_EQ(runtimeEntries(stateDirectory()), QStringList()) << row.name;
    }
}

TEST_F(LocalWhisperSessionSandbox, ACancelDuringTheRunKillsIt)
{
    const std::shared_ptr<LocalWhisperSession> running = session({.sleepForever = true});
    SharedTask<RecordingProviderResult> finishing = startFinish(*running, request());
    // The report shows that the recognizer is running; a cancel before that could end the session
    // without a process to kill.
    ASSERT_TRUE(runUntil([&] { return stand_in::readReports(report()).size() == 1; }, std::chrono::seconds(20)));
    running->cancel();
    EXPECT_EQ(settle(finishing, std::chrono::seconds(10)).outcome, kCancelled);
    // The finish does not wait for the killed run: its thread removes the run folder.
    EXPECT_TRUE(runUntil([&] { return runtimeEntries(stateDirectory()).isEmpty(); }, std::chrono::seconds(10)));
}

} // namespace
