// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingEngineFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Compares engines that run without a transcription provider with ones that have a provider: where
// settings are read and stored, when a start is refused or dropped, and what a capture carries to
// its stop. Tests set the fixture's inputs (provider, environment, user home, microphone state)
// and then reach the engine through engine(). An input changed after that call needs
// destroyEngine() first, so that the next engine() starts from the new values. The language and
// model tests also write and read the JSON configuration in the temporary home.
const QString kStandaloneAutoPasteKey = QStringLiteral("quorvantisAutoPaste");

// A standalone engine: no provider, and the fixture's store stands for the standard store.
class StandaloneEngineTest : public RecordingEngineTest {
protected:
    // Done in the constructor, so the provider is gone before a test body first asks for the
    // engine.
    StandaloneEngineTest() { provider = nullptr; }

    // Cuts by length, which works because the log only grows between the two readings. A looping
    // test can so look at the lines of its own row.
    QString logSince(const QString &before) const { return log().mid(before.size()); }
};

TEST_F(StandaloneEngineTest, IsReadyWithoutASuiteNameAndReadsItsStore)
{
    // Written straight to the store, so the later read through the engine shows that both use the
    // same one.
    preferences()->setText(QStringLiteral("standalone-only"), QStringLiteral("kept"));
    EXPECT_EQ(engine().statusMessage(), QStringLiteral("Ready"));
    EXPECT_EQ(engine().flowPhase(), RecordingFlowPhase::idle());
    EXPECT_EQ(engine().preferencesSuiteName(), std::nullopt);
    EXPECT_FALSE(engine().installsGlobalHandlers());
    EXPECT_EQ(engine().storedPreference(QStringLiteral("standalone-only")), QJsonValue(QStringLiteral("kept")));
    EXPECT_TRUE(engine().canStartRecording());

    EXPECT_EQ(engine().persistedRecordingRevision(), 0u);
    engine().raisePersistedRecordingRevision();
    EXPECT_EQ(engine().persistedRecordingRevision(), 1u);
}

TEST_F(RecordingEngineTest, ProviderEngineKeepsItsSuiteName)
{
    EXPECT_EQ(engine().preferencesSuiteName(), suiteName);
    EXPECT_EQ(engine().conversationReply(), std::nullopt);
    EXPECT_EQ(engine().intentDeliveryPendingGeneration(), std::nullopt);
}

// Auto-paste is the user's setting: an engine stores it with a provider (in its own suite) or in
// the user's home, while a standalone engine in a home of its own only holds it in memory.
TEST_F(RecordingEngineTest, AutoPasteIsReadAndStoredOnlyWithAProviderOrInTheUsersHome)
{
    // storesKey is the expectation for both directions: whether a change reaches the store, and
    // whether a stored value reaches the engine.
    struct Row {
        const char *name;
        bool hasProvider;
        bool inUserHome;
        bool storesKey;
    };
    const Row rows[] = {
        {"providerInItsOwnHome", true, false, true},
        {"standaloneInItsOwnHome", false, false, false},
        {"standaloneInTheUsersHome", false, true, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The old engine has to go before its inputs change, since the suite name, provider and
        // user home matter when an engine is made.
        destroyEngine();
        // A new suite per row keeps a value stored by one row from being read by the next.
        suiteName = QStringLiteral("engine-test.") + newUuidText();
        provider = row.hasProvider ? std::make_shared<FakeTranscriptionProvider>() : nullptr;
        userHome = row.inUserHome ? std::optional(home.path()) : std::nullopt;

        engine().setAutoPasteEnabled(false);
        EXPECT_FALSE(engine().autoPasteEnabled());
        // The store is asked directly, because the engine reports false either way, even when it
        // holds the value in memory alone.
        EXPECT_EQ(preferences()->storedValue(kStandaloneAutoPasteKey),
                  row.storesKey ? std::optional(QJsonValue(false)) : std::nullopt);

        destroyEngine();
        // Now the other direction: false is planted in the store before the engine exists. An
        // engine that reads the key reports false; one that does not keeps its default of true.
        preferences()->setBool(kStandaloneAutoPasteKey, false);
        EXPECT_EQ(engine().autoPasteEnabled(), !row.storesKey);
    }
}

TEST_F(StandaloneEngineTest, PendingIntentDeliveryRefusesTheStartAndHoldsTheStatus)
{
    engine().setIntentDeliveryPendingGeneration(4);
    EXPECT_FALSE(engine().canStartRecording());
    // Taken just before the start, so the comparison below shows that the refused start logged
    // nothing.
    const QString before = log();

    engine().startRecording(RecordingTrigger::manual, RecordingPasteTargetSelection::frozen(std::nullopt));
    EXPECT_EQ(engine().statusMessage(), QStringLiteral("Still delivering the last recording"));
    // Still 0, so a refused start uses up no generation.
    EXPECT_EQ(engine().recordingGeneration(), 0u);
    EXPECT_EQ(log(), before);
    EXPECT_FALSE(recorder);

    // A refresh must not bring back "Ready" while the delivery is pending.
    engine().updateStatus();
    EXPECT_EQ(engine().statusMessage(), QStringLiteral("Still delivering the last recording"));

    // Clearing the generation makes the engine startable again, and the next refresh changes the
    // status.
    engine().setIntentDeliveryPendingGeneration(std::nullopt);
    EXPECT_TRUE(engine().canStartRecording());
    engine().updateStatus();
    EXPECT_EQ(engine().statusMessage(), QStringLiteral("Ready"));
}

TEST_F(StandaloneEngineTest, ShortcutStartHoldsItsKeyAndClearsTheConversationReply)
{
    engine().setConversationReply(
        ConversationReply{.question = QStringLiteral("What time is it?"),
                          .answer = QStringLiteral("Noon."),
                          .timestamp = QDateTime(QDate(2025, 1, 31), QTime(12, 0), Qt::UTC)});
    // Confirms that the reply was there, or its absence after the start would prove nothing.
    ASSERT_TRUE(engine().conversationReply());

    engine().startRecording(RecordingTrigger::keyboardShortcut, RecordingPasteTargetSelection::frozen(std::nullopt));
    // The start marks the shortcut key as down by itself; the test never set it.
    EXPECT_TRUE(engine().keyboardShortcutIsDown());
    EXPECT_EQ(engine().conversationReply(), std::nullopt);
    ASSERT_TRUE(runUntil([this] { return engine().isWarmingUpCapture(); }));
    EXPECT_EQ(engine().statusMessage(), QStringLiteral("Recording \u2014 release to stop"));

    // The attempt's reset lets go of every key.
    engine().setFnKeyIsDown(true);
    // The Fn key was set although the shortcut started this capture, so the reset is seen to go
    // beyond the trigger's own key.
    engine().cancelRecording();
    EXPECT_FALSE(engine().keyboardShortcutIsDown());
    EXPECT_FALSE(engine().fnKeyIsDown());
}

// A granted microphone answer starts the capture only while a held trigger's key is still down.
TEST_F(StandaloneEngineTest, GrantedMicrophoneAnswerStartsOnlyWhileTheTriggerIsHeld)
{
    // keyDown is the key's state when the answer arrives. A manual start has no key to hold, so it
    // goes ahead with keyDown false.
    struct Row {
        const char *name;
        RecordingTrigger trigger;
        bool keyDown;
        bool starts;
    };
    const Row rows[] = {
        {"manual", RecordingTrigger::manual, false, true},
        {"fnKeyReleased", RecordingTrigger::fnKey, false, false},
        {"fnKeyHeld", RecordingTrigger::fnKey, true, true},
        {"shortcutReleased", RecordingTrigger::keyboardShortcut, false, false},
        {"shortcutHeld", RecordingTrigger::keyboardShortcut, true, true},
    };
    // Makes each start stop at the permission question, which leaves room to choose the key's
    // state before the answer.
    microphone = MicrophoneAuthorization::notDetermined;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Drops the recorder of an earlier row, so that a recorder seen below can only come from
        // this one.
        recorder.reset();
        const QString before = log();
        // The Fn key is set before the start, but the shortcut key after it: a shortcut start
        // marks its own key as down and would overwrite an earlier release.
        if (row.trigger == RecordingTrigger::fnKey)
            engine().setFnKeyIsDown(row.keyDown);
        engine().startRecording(row.trigger, RecordingPasteTargetSelection::frozen(std::nullopt));
        ASSERT_EQ(engine().statusMessage(), QStringLiteral("Allow microphone access to record"));
        if (row.trigger == RecordingTrigger::keyboardShortcut)
            engine().setKeyboardShortcutIsDown(row.keyDown);

        pendingMicrophoneAnswer(true);
        // The answer is handled through the event loop, so the log line is awaited before the
        // outcome is judged.
        ASSERT_TRUE(runUntil(
            [&] { return logSince(before).contains(QStringLiteral("microphone access response granted=true\n")); }));
        const QString cancelled =
            QStringLiteral("recording start cancelled before microphone permission completed trigger=")
            + toString(row.trigger) + u'\n';
        if (row.starts) {
            EXPECT_TRUE(runUntil([this] { return engine().isWarmingUpCapture(); }));
            EXPECT_FALSE(logSince(before).contains(cancelled));
            // Ends the capture, because the next row needs an engine that can start again.
            engine().cancelRecording();
        } else {
            EXPECT_TRUE(logSince(before).contains(cancelled));
            EXPECT_FALSE(recorder);
            // A dropped start is no failure: the status returns to "Ready" and no key stays down.
            EXPECT_EQ(engine().statusMessage(), QStringLiteral("Ready"));
            EXPECT_FALSE(engine().fnKeyIsDown());
            EXPECT_FALSE(engine().keyboardShortcutIsDown());
        }
        EXPECT_TRUE(engine().canStartRecording());
    }
}

TEST_F(StandaloneEngineTest, CancelWhileRecordingAndDuringWarmUpLeaveNoCaptureBehind)
{
    startRecording();
    engine().cancelRecording();
    EXPECT_FALSE(engine().isRecording());
    // Cancelling a running capture leaves the generation at the 1 its start took.
    EXPECT_EQ(engine().recordingGeneration(), 1u);
    EXPECT_TRUE(engine().recordedPCM().isEmpty());
    EXPECT_EQ(engine().statusMessage(), QStringLiteral("Ready"));

    engine().startRecording(RecordingTrigger::manual, RecordingPasteTargetSelection::frozen(std::nullopt));
    ASSERT_TRUE(runUntil([this] { return engine().isWarmingUpCapture(); }));
    engine().cancelRecording();
    EXPECT_FALSE(engine().isWarmingUpCapture());
    // The second start and its cancel during warm-up together move the generation from 1 to 3,
    // unlike the cancel of a running capture above.
    EXPECT_EQ(engine().recordingGeneration(), 3u);
    EXPECT_TRUE(engine().recordedPCM().isEmpty());
    EXPECT_TRUE(engine().streamingText().isEmpty());
    EXPECT_TRUE(
        log().contains(QStringLiteral("capture abandoned before first audio reason=discarded during warm-up\n")));
    EXPECT_EQ(engine().statusMessage(), QStringLiteral("Ready"));
}

} // namespace

namespace RecordingEngineStandaloneLanguageTest {

const QString kConfigFile = QStringLiteral(".tavro/quorvantis/config.json");

// Yields an empty object when the file is missing or is not valid JSON, so a comparison with
// expected contents fails instead of crashing.
QJsonObject configDocumentOf(const TemporaryHome &home)
{
    QFile file(home.filePath(kConfigFile));
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

// Makes the folder first, since opening a file for writing does not create its parents. The byte
// count is checked so that a test never runs on half a document.
void writeConfigDocument(const TemporaryHome &home, const QByteArray &contents)
{
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral(".tavro/quorvantis"))));
    QFile file(home.filePath(kConfigFile));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(contents), contents.size());
}

TEST_F(StandaloneEngineTest, LanguageComesFromTheOwnKeyConfigurationAndIsSavedThere)
{
    // The upper-case "DE" must come out as "de". The model entry is there to show that a language
    // change keeps keys it does not concern.
    writeConfigDocument(home, R"({"language": "DE", "model": "kept"})");
    EXPECT_EQ(engine().transcriptionLanguage(), QStringLiteral("de"));

    engine().setTranscriptionLanguage(QStringLiteral("fr"));
    EXPECT_EQ(configDocumentOf(home),
        QJsonObject({ { QStringLiteral("language"), QStringLiteral("fr") },
            { QStringLiteral("model"), QStringLiteral("kept") } }));
    // The choice lands in the preferences as well as in the document.
    EXPECT_EQ(preferences()->textValue(QStringLiteral("quorvantisLanguage")), QStringLiteral("fr"));

    // The environment wins over both stores.
    destroyEngine();
    // Both stores hold "fr" by now, so "ja" can only come from the environment; the spaces and the
    // capital are cleaned away.
    environment.insert(QStringLiteral("QUORVANTIS_LANGUAGE"), QStringLiteral(" Ja "));
    EXPECT_EQ(engine().transcriptionLanguage(), QStringLiteral("ja"));
}

TEST_F(StandaloneEngineTest, FailedConfigurationWriteLeavesTheEnginesLanguage)
{
    // A folder where the document belongs can be neither kept aside nor replaced.
    ASSERT_TRUE(QDir().mkpath(home.filePath(kConfigFile)));
    engine().setTranscriptionLanguage(QStringLiteral("it"));
    // The document cannot be written, yet the choice holds in the running engine and in its
    // preferences.
    EXPECT_EQ(engine().transcriptionLanguage(), QStringLiteral("it"));
    EXPECT_EQ(preferences()->textValue(QStringLiteral("quorvantisLanguage")), QStringLiteral("it"));
    EXPECT_TRUE(QFileInfo(home.filePath(kConfigFile)).isDir());
}

TEST_F(RecordingEngineTest, ProviderEngineLeavesTheOwnKeyConfigurationAlone)
{
    writeConfigDocument(home, R"({"language": "de"})");
    environment.insert(QStringLiteral("QUORVANTIS_LANGUAGE"), QStringLiteral("ja"));
    // Document and environment each name another language, so "en" shows that a provider engine
    // uses neither.
    EXPECT_EQ(engine().transcriptionLanguage(), QStringLiteral("en"));
    engine().setTranscriptionLanguage(QStringLiteral("fr"));
    // Setting a language does not touch the document either: it still says "de".
    EXPECT_EQ(configDocumentOf(home), QJsonObject({ { QStringLiteral("language"), QStringLiteral("de") } }));
}

// The processing settings a capture carries to its stop.
RecordingProcessingConfiguration startedProcessing(RecordingEngine &engine)
{
    // ASSERT macros need a function that returns void, so the check is an EXPECT followed by an
    // early return that keeps the empty optional from being read.
    EXPECT_TRUE(engine.activeCaptureConfiguration());
    if (!engine.activeCaptureConfiguration())
        return {};
    // The start context completes on its own time, so this waits for it. Call it while the capture
    // is active, before a cancel.
    return waitFor(engine.activeCaptureConfiguration()->startContext.future()).processing;
}

TEST_F(StandaloneEngineTest, CaptureCarriesTheModelSelectionAndTheIntentFlag)
{
    // Each source supplies different values: the document gives the enhancement model, the empty
    // trigger list and a padded prompt, the environment gives the model, and the setters give the
    // language and intent flag.
    writeConfigDocument(
        home, R"({"enhancement_model": "e-doc", "enhance_triggers": [], "transcription_prompt": " Ada "})");
    environment.insert(QStringLiteral("QUORVANTIS_MODEL"), QStringLiteral("m-env"));
    engine().setIntentDetectionEnabled(true);
    engine().setTranscriptionLanguage(QStringLiteral("de"));
    startRecording();

    // Comparing whole structs also catches a field that should have stayed at its default. " Ada "
    // arrives trimmed, "e-doc" fills both the transcriber and the enhancement model, and the
    // intent model and the "{}" for keyword transforms are defaults, as no input names them.
    RecordingProcessingConfiguration expected;
    expected.transcriptionPrompt = QStringLiteral("Ada");
    expected.transcriptionLanguage = QStringLiteral("de");
    expected.transcriptionModel = QStringLiteral("m-env");
    expected.transcriberModel = QStringLiteral("e-doc");
    expected.enhancementModel = QStringLiteral("e-doc");
    expected.intentModel = QStringLiteral("gpt-4o-mini");
    expected.intentDetectionEnabled = true;
    expected.enhanceTriggersJSON = QStringLiteral("[]");
    expected.keywordTransformsJSON = QStringLiteral("{}");
    EXPECT_EQ(startedProcessing(engine()), expected);
    engine().cancelRecording();
}

TEST_F(RecordingEngineTest, ProviderCaptureCarriesOnlyTheLanguage)
{
    // Document, environment and intent flag are all set, yet none may reach the capture of a
    // provider engine.
    writeConfigDocument(home, R"({"enhancement_model": "e-doc"})");
    environment.insert(QStringLiteral("QUORVANTIS_MODEL"), QStringLiteral("m-env"));
    engine().setIntentDetectionEnabled(true);
    startRecording();

    // Everything but the language stays default-constructed, so a single leaked setting makes the
    // comparison fail.
    RecordingProcessingConfiguration expected;
    expected.transcriptionLanguage = QStringLiteral("en");
    EXPECT_EQ(startedProcessing(engine()), expected);
    engine().cancelRecording();
}

}
