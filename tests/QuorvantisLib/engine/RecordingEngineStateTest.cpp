// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingEngineFixture.h"

#include <tests/support/HeldBackgroundWrites.h>

#include <QFileInfo>
#include <QJsonDocument>

#include <sys/stat.h>

namespace {

// Checks the state the engine shows to the outside: its stored settings, status text, blocked
// reasons, recording generation and pause. The tests share the fixture's engine(), which is built
// on first use, so whatever construction should find is set up before the first call. Settings and
// log lines are written in the background and have to be waited for before their files are read. A
// delivery reason is tied to the generation of its capture, and so several tests first bring the
// generation to a known number.
TEST_F(RecordingEngineTest, EmptySuiteGivesDefaultsAndStoresAllFourKeys)
{
    EXPECT_EQ(engine().statusMessage(), QStringLiteral("Ready"));
    EXPECT_TRUE(engine().autoPasteEnabled());
    EXPECT_EQ(engine().transcriptionLanguage(), QStringLiteral("en"));
    EXPECT_FALSE(engine().useFnKey());
    EXPECT_FALSE(engine().intentDetectionEnabled());
    EXPECT_EQ(engine().flowPhase(), RecordingFlowPhase::idle());

    EXPECT_EQ(engine().storedPreference(QStringLiteral("quorvantisAutoPaste")), QJsonValue(true));
    EXPECT_EQ(engine().storedPreference(QStringLiteral("intentDetectionEnabled")), QJsonValue(false));
    EXPECT_EQ(engine().storedPreference(QStringLiteral("quorvantisLanguage")), QJsonValue(QStringLiteral("en")));
    EXPECT_EQ(engine().storedPreference(QStringLiteral("useFnKey")), QJsonValue(false));
}

TEST_F(RecordingEngineTest, StoredValuesOfTheWrongTypeReadAsDefaults)
{
    // The suite is filled before the first engine() call, because the engine must find these
    // values when it is built.
    auto suite = PreferencesSuite::open(suiteName, home.filePath(QStringLiteral("preferences")));
    // Text where a boolean belongs: the engine ignores it and takes its default, true. The other
    // two values have the right type and are used, so one bad entry does not spoil its neighbours.
    suite->setText(QStringLiteral("quorvantisAutoPaste"), QStringLiteral("false"));
    suite->setText(QStringLiteral("quorvantisLanguage"), QStringLiteral("de"));
    suite->setBool(QStringLiteral("intentDetectionEnabled"), true);
    EXPECT_TRUE(engine().autoPasteEnabled());
    EXPECT_EQ(engine().transcriptionLanguage(), QStringLiteral("de"));
    EXPECT_TRUE(engine().intentDetectionEnabled());
    EXPECT_EQ(suite->boolValue(QStringLiteral("quorvantisAutoPaste")), true);
}

// The engine's settings are stored behind it: made, and changed, while the queue that writes them
// is held (as behind a disk that stopped answering), it answers with its settings at once; the
// file has them once the queue runs.
TEST_F(RecordingEngineTest, SettingsAreWrittenBehindTheEngine)
{
    const QString path = preferences()->filePath();
    {
        // The inner block bounds the hold: the queue is let go at its closing brace, so the wait
        // for the writes has to stand after it.
        HeldBackgroundWrites held;
        engine().setAutoPasteEnabled(false);
        engine().setTranscriptionLanguage(QStringLiteral("de"));
        EXPECT_FALSE(engine().autoPasteEnabled());
        EXPECT_EQ(engine().storedPreference(QStringLiteral("quorvantisLanguage")), QJsonValue(QStringLiteral("de")));
        // Not even the defaults that construction stores have reached the disk yet.
        EXPECT_FALSE(QFileInfo::exists(path));
    }
    waitForBackgroundWrites();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject written = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(written.value(QStringLiteral("quorvantisAutoPaste")), QJsonValue(false));
    EXPECT_EQ(written.value(QStringLiteral("quorvantisLanguage")), QJsonValue(QStringLiteral("de")));
}

TEST_F(RecordingEngineTest, ItsHomeHasThePrivateAudioFolderAndConstructionLogsPermissions)
{
    // A second engine with a home of its own, so the log and the audio folder examined below can
    // only come from this construction.
    RecordingEngine built(RecordingEngineHome::open(home.filePath(QStringLiteral("engine")), suiteName), provider,
                          fakeOperations(), scheduler);
    // Log lines are written in the background too; without this wait the file could still lack the
    // line, or not exist.
    NativeAppLog::waitForWrites();
    QFile file(home.filePath(QStringLiteral("engine/.tavro/quorvantis/Quorvantis.log")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains(
        "] RecordingEngine init; microphone=Microphone allowed; accessibility=Accessibility needed\n"));

    struct stat status{};
    ASSERT_EQ(::stat(QFile::encodeName(home.filePath(QStringLiteral("engine/.tavro/quorvantis/audio"))).constData(),
                     &status), 0);
    // The mask drops the file type but keeps the set-id and sticky bits with the permissions, so
    // the mode must be exactly 0700.
    EXPECT_EQ(status.st_mode & 07777, 0700u);
}

TEST_F(RecordingEngineTest, BlockedReasonsAreListedAndJoinedInSourceOrder)
{
    // Set in the opposite order to the expected one, which shows that the joined text follows the
    // source and not the time of the call.
    engine().setBlockedReason(QStringLiteral("Press consumed"), BlockedReasonSource::pressConsumed);
    engine().setBlockedReason(QStringLiteral("Delivery failed"), BlockedReasonSource::delivery);
    EXPECT_EQ(engine().blockedReason(), QStringLiteral("Delivery failed \u00B7 Press consumed"));
    ASSERT_EQ(engine().blockedReasonEntries().size(), 2);
    EXPECT_EQ(engine().blockedReasonEntries().first().source, BlockedReasonSource::delivery);
    EXPECT_EQ(engine().blockedReasonEntries().first().remedy(), BlockedReasonEntry::Remedy::messageOnly);

    // A source holds one reason at a time: the second text replaces the first and the list stays
    // at two.
    engine().setBlockedReason(QStringLiteral("Again"), BlockedReasonSource::pressConsumed);
    EXPECT_EQ(engine().blockedReasonEntries().size(), 2);
    engine().updateStatus();
    EXPECT_EQ(engine().statusMessage(), QStringLiteral("Delivery failed \u00B7 Again"));

    // An empty text and no text at all both clear the reason of their source.
    engine().setBlockedReason(QString(), BlockedReasonSource::delivery);
    engine().setBlockedReason(std::nullopt, BlockedReasonSource::pressConsumed);
    EXPECT_EQ(engine().blockedReason(), std::nullopt);
    engine().updateStatus();
    EXPECT_EQ(engine().statusMessage(), QStringLiteral("Ready"));
}

TEST_F(RecordingEngineTest, DeliveryReasonOfAnOlderCaptureIsRefused)
{
    // A start refused for the microphone still uses up a generation, so three calls bring it to 3
    // without any audio.
    microphone = MicrophoneAuthorization::denied;
    for (int i = 0; i < 3; ++i)
        engine().startRecording(RecordingTrigger::manual, RecordingPasteTargetSelection::frozen(std::nullopt));
    ASSERT_EQ(engine().recordingGeneration(), 3u);

    // The last argument names the capture the reason belongs to. 2 is behind the current 3, so
    // nothing is stored.
    engine().setBlockedReason(QStringLiteral("Old delivery"), BlockedReasonSource::delivery, 2);
    EXPECT_EQ(engine().blockedReason(), std::nullopt);
    EXPECT_TRUE(log().contains(QStringLiteral("delivery blocked reason refused for superseded generation=2 current=3\n")));
}

TEST_F(RecordingEngineTest, DeliveryReasonExpiresOnceItsCaptureIsSuperseded)
{
    microphone = MicrophoneAuthorization::denied;
    // The two refused starts make generations 1 and 2; the permitted one below becomes 3, the
    // number the reason is given for.
    for (int i = 0; i < 2; ++i)
        engine().startRecording(RecordingTrigger::manual, RecordingPasteTargetSelection::frozen(std::nullopt));
    microphone = MicrophoneAuthorization::authorized;
    engine().startRecording(RecordingTrigger::manual, RecordingPasteTargetSelection::frozen(std::nullopt));
    ASSERT_TRUE(engine().isWarmingUpCapture());

    engine().setBlockedReason(QStringLiteral("Delivery failed"), BlockedReasonSource::delivery, 3);
    EXPECT_EQ(engine().blockedReason(), QStringLiteral("Delivery failed"));
    // Discarding a warming capture moves the generation on to 4 and brings the engine to rest.
    engine().cancelRecording();
    // Unlike a reason refused on arrival, this one was accepted and shown, and is dropped when the
    // generation passes it.
    EXPECT_TRUE(log().contains(QStringLiteral("delivery blocked reason expired generation=3 current=4\n")));
    EXPECT_EQ(engine().blockedReason(), std::nullopt);
    EXPECT_EQ(engine().statusMessage(), QStringLiteral("Ready"));
}

TEST_F(RecordingEngineTest, PauseTogglesOnlyWhileRecording)
{
    engine().togglePause();
    EXPECT_FALSE(engine().isPaused());
    EXPECT_EQ(engine().statusMessage(), QStringLiteral("Ready"));

    startRecording();
    engine().togglePause();
    EXPECT_TRUE(engine().isPaused());
    EXPECT_EQ(engine().statusMessage(), QStringLiteral("Paused"));
    // Chunks that arrive while paused are neither counted nor sent.
    recorder->deliver(QByteArray(48000, '\x01'));
    // Gives the engine's timed work a chance to take the chunk; otherwise the unchanged duration
    // would prove nothing.
    scheduler.advance(std::chrono::milliseconds(100));
    // The fixture's startRecording() brings 1024 bytes, about 0.02 s at 48000 bytes a second. Had
    // the paused chunk counted, the duration would be a full second longer.
    EXPECT_DOUBLE_EQ(engine().recordingDuration(), 1024 / 48000.0);

    engine().togglePause();
    EXPECT_FALSE(engine().isPaused());
    EXPECT_EQ(engine().statusMessage(), QStringLiteral("Recording\u2026"));
}

TEST(RecordingFlowPhase, EqualityComparesKindAndText)
{
    EXPECT_EQ(RecordingFlowPhase::failed(QStringLiteral("x")), RecordingFlowPhase::failed(QStringLiteral("x")));
    EXPECT_NE(RecordingFlowPhase::failed(QStringLiteral("x")), RecordingFlowPhase::failed(QStringLiteral("y")));
    // The same text under another kind is still a different phase.
    EXPECT_NE(RecordingFlowPhase::failed(QStringLiteral("x")), RecordingFlowPhase::ready(QStringLiteral("x")));
    EXPECT_TRUE(RecordingFlowPhase::processing(QStringLiteral("x")).isBusy());
    EXPECT_FALSE(RecordingFlowPhase::ready(QStringLiteral("x")).isBusy());
}

}
