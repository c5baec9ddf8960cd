// SPDX-License-Identifier: GPL-3.0-or-later
// A capture in local mode on the real engine: the sound server's test tone as the microphone, the
// provider built from the preferences, the recognizer stand-in under the real sandbox, and a
// paste into the fake desktop's editor.
#include <QuorvantisFoundation/SystemScheduler.h>
#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisLib/engine/RecordingEngine.h>
#include <QuorvantisLocalIntegration/provider/LocalWhisperProvider.h>
#include <QuorvantisPlatform/linux/PosixSpawnSandboxLauncher.h>
#include <QuorvantisProduct/model/ProductPreferences.h>

#include <tests/QuorvantisLocalIntegration/LocalSessionFixture.h>
#include <tests/support/EventLoop.h>
#include <tests/support/FakeDesktop.h>
#include <tests/support/FakeWindowTitles.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/WhisperStandIn.h>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(LocalCaptureIntegration, TheTestToneIsTranscribedUnderTheSandboxAndPasted)
{
    TemporaryHome home;
    const QString reports = stand_in::reportFolder(home.path());
    stand_in::writeModel(home.filePath(QStringLiteral("model.bin")),
                         {.text = QStringLiteral("hello world"), .report = reports + QStringLiteral("/report.jsonl")});
    ProductPreferences preferences;
    preferences.localExecutablePath = stand_in::executable();
    preferences.localModelPath = home.filePath(QStringLiteral("model.bin"));

    QObject context;
    SystemScheduler scheduler(&context);
    const QString stateDirectory = home.filePath(QStringLiteral("state"));
    auto provider = std::make_shared<LocalWhisperProvider>(LocalWhisperProvider::from(
        preferences, {.launcher = stand_in::reportingLauncher(home.path()),
                      .scheduler = scheduler,
                      .runtime = {},
                      .stateDirectory = stateDirectory,
                      .timing = {}}));
    FakeDesktop desktop;
    desktop.showEditorInFront();
    FakeWindowTitles titles;
    const QString suiteName = QStringLiteral("local.") + newUuidText();
    RecordingEngine engine(home.path(), PreferencesSuite::open(suiteName, home.filePath(QStringLiteral("preferences"))),
                           suiteName, false, provider, systemRecordingEngineOperations(desktop.services(), titles),
                           scheduler);

    engine.startRecording(RecordingTrigger::manual, RecordingPasteTargetSelection::frontmostApplication());
    // The test tone arrives in blocks of about two seconds.
    ASSERT_TRUE(runUntil([&] { return engine.recordingDuration() >= 1.0; }, 15s)) << engine.statusMessage().toStdString();
    engine.stopAndTranscribe();

    ASSERT_TRUE(runUntil([&] { return engine.statusMessage().startsWith(u"Pasted"); }, 30s))
        << engine.statusMessage().toStdString();
    EXPECT_EQ(desktop.accessibility.fields[kField].text, QStringLiteral("hello world"));
    const QList<QJsonObject> runs = stand_in::readReports(reports + QStringLiteral("/report.jsonl"));
    // Live preview rounds run while recording; the last run is the final one, over the whole capture.
    ASSERT_FALSE(runs.isEmpty());
    EXPECT_GE(runs.back().value(QStringLiteral("input")).toObject().value(QStringLiteral("frames")).toInt(), 16000);
    EXPECT_EQ(local_session::runtimeEntries(stateDirectory), QStringList());
}

} // namespace
