// SPDX-License-Identifier: GPL-3.0-or-later
#include "DriverTestFixture.h"

#include <QDir>

namespace {

// The driver as the session sees it.
class DriverConformanceTest : public PublicEngineDriverTest {
protected:
    // Stores the Library before makeDriver(), because the driver reads the file when it is made.
    // Recording A has local audio, B has no audio URL, and the history holds one receipt a second
    // old; the counts and indexes in the tests rest on this.
    void SetUp() override
    {
        QDir().mkpath(folder());
        // Four letters are enough: playback needs the file to be there, and nothing here decodes
        // it.
        writeFile(audioFile(), "RIFF");
        RecordingItem withAudio = entry(QStringLiteral("A"), RecordingTranscriptionState::complete);
        withAudio.audioURL = QUrl::fromLocalFile(audioFile());
        store({withAudio, entry(QStringLiteral("B"), RecordingTranscriptionState::failed)}, {receiptAged(1)});
        owned = makeDriver();
        driver = owned.get();
    }

    QString audioFile() const { return folder() + QStringLiteral("/take.wav"); }

    // Keeps the driver alive and gives the tests recordings() and receipts(), while the raw
    // pointer below sees the same object through its session interface and owns nothing.
    std::shared_ptr<PublicEngineDriver> owned;
    RecordingSessionDriver *driver = nullptr;
};

TEST_F(DriverConformanceTest, TheEventCallbackIsStoredAndReplaced)
{
    int replaced = 0;
    // Takes the place of the recorder that makeDriver() set, so events stays empty while replaced
    // counts.
    driver->setOnEvent([&](const DriverEvent &) { ++replaced; });
    waitForTask(driver->refresh());

    // One refresh sends two events, library and paste history; the direct call through onEvent()
    // then makes three.
    EXPECT_EQ(replaced, 2);
    EXPECT_TRUE(events.empty());
    ASSERT_TRUE(driver->onEvent());
    driver->onEvent()(DriverEvent::failure(QStringLiteral("x")));
    EXPECT_EQ(replaced, 3);
}

TEST_F(DriverConformanceTest, ReadOnlyAnswers)
{
    EXPECT_TRUE(driver->supportsTranscriptionRetry());
    EXPECT_FALSE(driver->supportsRemotePlayback());
    EXPECT_EQ(driver->transcriptionRetryEvidence(), std::nullopt);
    EXPECT_FALSE(driver->hasUnsavedRecordings());
    EXPECT_FALSE(driver->hasUnresolvedCapture());
    EXPECT_TRUE(driver->isReadyForApplicationTermination());
}

TEST_F(DriverConformanceTest, PlaybackFindsOnlyExistingLocalAudio)
{
    const QList<RecordingItem> &recordings = owned->recordings();
    EXPECT_EQ(waitForTask(driver->playbackURL(recordings[0])), QUrl::fromLocalFile(audioFile()));

    const QString unavailable = QStringLiteral("Audio is not available for this recording.");
    RecordingItem missing = recordings[0];
    missing.audioURL = QUrl::fromLocalFile(folder() + QStringLiteral("/gone.wav"));
    RecordingItem remote = recordings[0];
    remote.audioURL = QUrl(QStringLiteral("https://example.org/take.wav"));
    // Three ways to have no playable audio end in the same sentence: no URL at all, a local file
    // that is missing, and a remote URL.
    for (const RecordingItem &recording : {recordings[1], missing, remote})
        EXPECT_EQ(thrownDescription([&] { waitForTask(driver->playbackURL(recording)); }), unavailable);
}

TEST_F(DriverConformanceTest, RefreshAndEditsCarryTheCallersScope)
{
    const OperationScope refreshing{.refresh = OperationScope::Context{QUuid::createUuid(), 7}};
    const OperationScope mutating{.mutation = OperationScope::Context{QUuid::createUuid(), 8}};

    EXPECT_EQ(outcome(driver->refresh(refreshing)), std::nullopt);
    EXPECT_EQ(outcome(driver->clearPasteHistory(mutating)), std::nullopt);

    // The first two events come from the refresh and the third from the clear, so the indexes
    // below pick out the call whose scope each event must carry.
    ASSERT_EQ(eventKinds(), (QStringList{QStringLiteral("library"), QStringLiteral("pasteHistory"),
                                         QStringLiteral("pasteHistory")}));
    EXPECT_EQ(std::get<DriverEvent::Library>(events[0].payload).recordings, owned->recordings());
    EXPECT_EQ(std::get<DriverEvent::PasteHistory>(events[1].payload).receipts.size(), 1);
    EXPECT_EQ(events[0].scope, refreshing);
    EXPECT_EQ(events[1].scope, refreshing);
    EXPECT_EQ(events[2].scope, mutating);
}

TEST_F(DriverConformanceTest, ACancelledCallEndsWithACancellationAndChangesNothing)
{
    CancellationSource source;
    // Cancelled before the calls, so each one starts with a token that already asks it to stop.
    source.cancel();

    EXPECT_THROW(waitForTask(driver->refresh({}, source.token())), CancellationError);
    EXPECT_THROW(waitForTask(driver->clearPasteHistory({}, source.token())), CancellationError);
    EXPECT_THROW(waitForTask(driver->rename(QStringLiteral("A"), QStringLiteral("New"), {}, source.token())),
                 CancellationError);

    EXPECT_EQ(owned->receipts().size(), 1);
    EXPECT_EQ(owned->recordings().front().title, QStringLiteral("Notes A"));
    EXPECT_TRUE(events.empty());
}

} // namespace
