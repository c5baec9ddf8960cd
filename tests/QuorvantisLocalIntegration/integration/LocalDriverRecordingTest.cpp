// SPDX-License-Identifier: GPL-3.0-or-later
// A capture in local mode end to end: the real engine records the sound server's test tone through
// the engine driver, whose provider factory builds the local provider from the preferences; the
// recognizer stand-in transcribes under the real sandbox, and a loopback Ollama stand-in cleans up.
#include <QuorvantisFoundation/MainThread.h>
#include <QuorvantisFoundation/SystemScheduler.h>
#include <QuorvantisLocalIntegration/provider/LocalWhisperProvider.h>
#include <QuorvantisPlatform/linux/PosixSpawnSandboxLauncher.h>
#include <QuorvantisProduct/driver/PublicEngineDriver.h>
#include <QuorvantisProduct/model/ProductPreferences.h>

#include <tests/QuorvantisLocalIntegration/LocalSessionFixture.h>
#include <tests/doubles/http-stand-in/HttpStandIn.h>
#include <tests/support/EventLoop.h>
#include <tests/support/SystemRecordingDriver.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/WhisperStandIn.h>

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

class LocalDriverRecording : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(desktop.isComplete()) << "needs the display, buses and sound server of scripts/ci-services";
        stand_in::writeModel(home.filePath(QStringLiteral("model.bin")), {.text = QStringLiteral("hello world\n")});
        driver = makeSystemRecordingDriver(home.filePath(QStringLiteral("Library")), desktop, scheduler,
            [this](const ProductPreferences &preferences) { return localProvider(preferences); });
        driver->setOnEvent([this](const DriverEvent &event) {
            if (const auto *shown = std::get_if<DriverEvent::Snapshot>(&event.payload))
                recorded = shown->snapshot.elapsed;
        });
    }

    // What the application's provider factory builds in local mode, its clean-up text handed to
    // the driver on the main thread as the shell does.
    std::shared_ptr<RecordingTranscriptionProvider> localProvider(const ProductPreferences &preferences)
    {
        const std::weak_ptr<PublicEngineDriver> target = driver;
        return std::make_shared<LocalWhisperProvider>(LocalWhisperProvider::from(
            preferences,
            {.launcher = launcher, .scheduler = scheduler, .runtime = {}, .stateDirectory = home.filePath(QStringLiteral("state"))},
            [](const QString &) {},
            [this, target](const QString &captureID, const QString &text) {
                postToMainThread(&context, [target, captureID, text] {
                    if (const std::shared_ptr<PublicEngineDriver> alive = target.lock())
                        alive->applyEnhancement(captureID, text);
                });
            }));
    }

    ProductPreferences preferences(bool cleanup) const
    {
        ProductPreferences preferences;
        preferences.localExecutablePath = stand_in::executable();
        preferences.localModelPath = home.filePath(QStringLiteral("model.bin"));
        preferences.ollamaEnabled = cleanup;
        preferences.ollamaBase = ollama.url();
        preferences.ollamaModel = QStringLiteral("llama3.2:3b");
        return preferences;
    }

    // A second or so of the test tone, recorded and stopped; the entry once transcribed.
    RecordingItem record(bool cleanup)
    {
        waitForTask(driver->start(preferences(cleanup)));
        // The test tone arrives in blocks of about two seconds.
        EXPECT_TRUE(runUntil([&] { return recorded >= 1.0; }, 15s));
        waitForTask(driver->stop());
        EXPECT_TRUE(runUntil([&] { return !driver->recordings().isEmpty() && !driver->recordings().front().needsTranscription(); },
                             30s));
        if (driver->recordings().isEmpty())
            throw std::runtime_error("nothing was saved");
        return driver->recordings().front();
    }

    const SystemDesktopServices desktop;
    TemporaryHome home;
    QObject context;
    SystemScheduler scheduler{&context};
    HttpStandIn ollama;
    std::shared_ptr<PosixSpawnSandboxLauncher> launcher = std::make_shared<PosixSpawnSandboxLauncher>(stand_in::launcher());
    std::shared_ptr<PublicEngineDriver> driver;
    double recorded = 0;
};

TEST_F(LocalDriverRecording, TheToneBecomesAnEntryTranscribedOnThisComputer)
{
    const RecordingItem entry = record(false);
    EXPECT_EQ(entry.title, QStringLiteral("hello world"));
    EXPECT_EQ(entry.text(), QStringLiteral("hello world"));
    EXPECT_EQ(entry.transcriptionState, RecordingTranscriptionState::complete);
    EXPECT_EQ(entry.rawText, QStringLiteral("hello world"));
    EXPECT_TRUE(entry.isSaved);
    EXPECT_EQ(local_session::runtimeEntries(home.filePath(QStringLiteral("state"))), QStringList());
    EXPECT_TRUE(runUntil([&] { return driver->isReadyForApplicationTermination(); }, 10s));
}

TEST_F(LocalDriverRecording, TheCleanedTextFollowsTheRawTranscript)
{
    ollama.answer("/api/show", 200,
                  QJsonDocument(QJsonObject{{QStringLiteral("details"), QJsonObject{{QStringLiteral("format"), QStringLiteral("gguf")}}},
                                            {QStringLiteral("model_info"),
                                             QJsonObject{{QStringLiteral("general.architecture"), QStringLiteral("llama")}}}})
                      .toJson(QJsonDocument::Compact));
    ollama.answer("/api/generate", 200,
                  QJsonDocument(QJsonObject{{QStringLiteral("done"), true}, {QStringLiteral("response"), QStringLiteral("Hello, world.")}})
                      .toJson(QJsonDocument::Compact));
    const RecordingItem transcribed = record(true);
    EXPECT_EQ(transcribed.title, QStringLiteral("hello world"));


    ASSERT_TRUE(runUntil([&] { return driver->recordings().front().text() == QLatin1String("Hello, world."); }, 30s));
    const RecordingItem cleaned = driver->recordings().front();
    EXPECT_EQ(cleaned.rawText, QStringLiteral("hello world"));
    EXPECT_EQ(cleaned.transcriptionState, RecordingTranscriptionState::complete);
    EXPECT_EQ(ollama.requests().size(), 2);
}

} // namespace
