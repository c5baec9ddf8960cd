// SPDX-License-Identifier: GPL-3.0-or-later
// How a hosted driver comes to be: every file it starts from is read, every pending deletion is
// proven safe before any is acted on, one that no longer matches the Library is dropped and told,
// and the first failure to read leaves no driver.
#include "HostedRecordingDriverFixture.h"

#include <QFileInfo>

namespace hosted_driver_construction_test {

class HostedDriverConstructionTest : public HostedRecordingDriverFixture {
protected:
    // Every file of the Library folder itself, by name.
    QMap<QString, QByteArray> folderFiles() const
    {
        QMap<QString, QByteArray> files;
        for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
            QFile file(folder + u'/' + name);
            if (file.open(QIODevice::ReadOnly))
                files.insert(name, file.readAll());
        }
        return files;
    }

    // The service's copy of the recording `id`.
    void serviceHas(const QString &id)
    {
        HostedRecordings::Recording recording;
        recording.id = id;
        hosted.recordings.store(recording);
    }
};

TEST_F(HostedDriverConstructionTest, TheFirstFailureEndsTheConstructionWithNoDriverAndTheFilesAsTheyWere)
{
    struct Case {
        const char *name;
        std::function<void()> arrange;
        QString apiBase;
        // None: whatever the failing reader says.
        std::optional<QString> sentence;
    };
    const std::vector<Case> cases{
        {"an API base that is not HTTPS", [] {}, QStringLiteral("http://example.com/api"),
         QStringLiteral("Enter a complete HTTPS API base, or an HTTP loopback address.")},
        {"a retry journal that does not decode",
         [&] { writeBytes(folder + QStringLiteral("/transcription-retries.json"), "{not json"); }, {}, std::nullopt},
        {"an audio queue that does not decode", [&] { writeBytes(folder + QStringLiteral("/audio-outbox.json"), "{not json"); },
         {}, std::nullopt},
        {"two different titles for one recording",
         [&] {
             writeBytes(outboxPath, QByteArray(R"({"titles":{")") + upperId + R"(":"One",")" + lowerId + R"(":"Two"}})");
         },
         {}, QStringLiteral("Conflicting pending changes refer to the same recording. The saved queue was preserved.")},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(captureFolder));
        core = makeCore();
        test.arrange();
        const QMap<QString, QByteArray> before = folderFiles();

        std::optional<QString> thrown;
        try {
            HostedRecordingDriver driver(configuration(test.apiBase));
        } catch (const UserFacingError &error) {
            thrown = error.description();
        }
        ASSERT_TRUE(thrown);
        if (test.sentence) {
            EXPECT_EQ(*thrown, *test.sentence);
        }
        EXPECT_FALSE(core->onEvent());
        EXPECT_EQ(folderFiles(), before);
    }
}

// The files are read before the driver is made, off the thread that makes it: the driver starts
// from what was read, and reads none of them again.
TEST_F(HostedDriverConstructionTest, TheDriverStartsFromTheFilesReadBeforeAndReadsNoneAgain)
{
    queuedUpload();
    Outbox outbox;
    outbox.titles.insert(QLatin1String(lowerId), QStringLiteral("Standup"));
    writeOutbox(outbox);
    HostedRecordingDriver::Configuration made = configuration();
    for (const char *name : {"hosted-outbox.json", "audio-outbox.json", "audio-uploaded.json", "transcription-retries.json"})
        writeBytes(folder + u'/' + QLatin1String(name), "{not json");

    const auto driver = std::make_shared<HostedRecordingDriver>(std::move(made));

    EXPECT_EQ(HostedRecordingDriverAccess::outbox(*driver), outbox);
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/cloud-audio-cache")));
    driver->cancelBackgroundWork();
}

TEST_F(HostedDriverConstructionTest, APendingDeletionIsSuppressedInCoreAndItsQueuedAndCachedAudioAreGone)
{
    const RecordingItem doomed = savedRecording(QLatin1String(lowerId));
    const RecordingItem kept = savedRecording(QLatin1String(otherId));
    storeLibrary({doomed, kept});
    writeBytes(folder + QStringLiteral("/audio-outbox.json"),
               QByteArray(R"([{"id":")") + upperId + R"(","source":")" + doomed.audioURL->toString(QUrl::FullyEncoded).toUtf8()
                   + R"("},{"id":")" + otherId + R"(","source":")" + kept.audioURL->toString(QUrl::FullyEncoded).toUtf8()
                   + R"("}])");
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/cloud-audio-cache")));
    writeBytes(cachedCopy(QLatin1String(lowerId)), toneWav(24000, 1, 100));
    // The service's identifier in upper case: `core` knows the recording in lower case.
    writeOutbox(deleting(QLatin1String(upperId), doomed.audioURL));

    const auto driver = makeDriver();

    EXPECT_EQ(audioQueueOf(*driver), (QList<HostedAudioJob>{{QLatin1String(otherId), *kept.audioURL}}));
    // The cached copy is removed behind the construction, off the main thread.
    EXPECT_TRUE(runUntil([this] { return !QFileInfo::exists(cachedCopy(QLatin1String(lowerId))); }));
    EXPECT_TRUE(QFileInfo::exists(doomed.audioURL->toLocalFile()));
    // A late clean-up text of the suppressed recording is dropped; the other one's is taken.
    core->applyEnhancement(QLatin1String(lowerId), QStringLiteral("late text"));
    core->applyEnhancement(QLatin1String(otherId), QStringLiteral("late text"));
    EXPECT_EQ(core->recordings().at(0).text(), QStringLiteral("words"));
    EXPECT_EQ(core->recordings().at(1).text(), QStringLiteral("late text"));

    // The session sees the Library without it, under the scope of the refresh that sent it.
    events.clear();
    const OperationScope scope = refreshScope();
    ASSERT_EQ(endingOf(core->refresh(scope)), QString());
    const auto libraries = sent<DriverEvent::Library>();
    ASSERT_EQ(libraries.size(), 1u);
    ASSERT_EQ(libraries[0].first.recordings.size(), 1);
    EXPECT_EQ(libraries[0].first.recordings[0].id, QLatin1String(otherId));
    EXPECT_EQ(libraries[0].second, scope);
    EXPECT_EQ(HostedRecordingDriverAccess::recordings(*driver).size(), 2);
}

TEST_F(HostedDriverConstructionTest, ARecordingHeldTwiceWithAPendingDeletionOpensAndTheDeletionCompletes)
{
    // What a listing that named one recording twice left in library.json.
    const RecordingItem twice = savedRecording(QLatin1String(upperId));
    storeLibrary({twice, twice});
    serviceHas(QLatin1String(lowerId));
    writeOutbox(deleting(QLatin1String(lowerId), twice.audioURL));

    const auto driver = makeDriver();

    EXPECT_EQ(endingOf(driver->refresh()), QString());
    EXPECT_TRUE(core->recordings().isEmpty());
    EXPECT_FALSE(hosted.recordings.stored(QLatin1String(lowerId)));
    EXPECT_FALSE(QFileInfo::exists(twice.audioURL->toLocalFile()));
    EXPECT_EQ(outboxOnDisk(), Outbox());
    EXPECT_TRUE(sent<DriverEvent::Failure>().empty());
    driver->cancelBackgroundWork();
}

TEST_F(HostedDriverConstructionTest, APendingDeletionWhoseAudioNowLiesOutsideTheLibraryCompletesAndLeavesTheFile)
{
    // The home folder moved after the deletion was asked for: the intent and the Library still name
    // the audio where it was.
    const QString elsewhere = home.filePath(QStringLiteral("elsewhere.wav"));
    writeBytes(elsewhere, toneWav(24000, 1, 100));
    RecordingItem recording = savedRecording(QLatin1String(lowerId));
    recording.audioURL = QUrl::fromLocalFile(elsewhere);
    storeLibrary({recording});
    serviceHas(QLatin1String(lowerId));
    writeOutbox(deleting(QLatin1String(lowerId), recording.audioURL));

    const auto driver = makeDriver();

    EXPECT_EQ(endingOf(driver->refresh()), QString());
    EXPECT_TRUE(core->recordings().isEmpty());
    EXPECT_FALSE(hosted.recordings.stored(QLatin1String(lowerId)));
    EXPECT_EQ(outboxOnDisk(), Outbox());
    EXPECT_TRUE(QFileInfo::exists(elsewhere));
    EXPECT_TRUE(sent<DriverEvent::Failure>().empty());
    driver->cancelBackgroundWork();
}

TEST_F(HostedDriverConstructionTest, APendingDeletionThatNoLongerMatchesItsRecordingsAudioIsDroppedAndTold)
{
    RecordingItem recording = savedRecording(QLatin1String(lowerId));
    recording.title = QStringLiteral("Standup");
    storeLibrary({recording});
    serviceHas(QLatin1String(lowerId));
    // Asked for when the recording had other audio.
    writeOutbox(deleting(QLatin1String(lowerId), QUrl::fromLocalFile(captureFolder + QStringLiteral("/earlier.wav"))));

    const auto driver = makeDriver();

    const OperationScope scope = refreshScope();
    EXPECT_EQ(endingOf(driver->refresh(scope)), QString());
    // The recording is shown again, as this computer and the service still hold it.
    const auto libraries = sent<DriverEvent::Library>();
    ASSERT_FALSE(libraries.empty());
    ASSERT_EQ(libraries.back().first.recordings.size(), 1);
    EXPECT_EQ(libraries.back().first.recordings[0].id, QLatin1String(lowerId));
    EXPECT_TRUE(QFileInfo::exists(recording.audioURL->toLocalFile()));
    EXPECT_TRUE(hosted.recordings.stored(QLatin1String(lowerId)));
    const auto failures = sent<DriverEvent::Failure>();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].first.message,
              QStringLiteral("The pending deletion of “Standup” no longer matches this Library and was dropped. "
                             "The pending deletion no longer matches this recording's audio."));
    EXPECT_EQ(failures[0].second, scope);
    // Told once.
    EXPECT_EQ(endingOf(driver->refresh()), QString());
    EXPECT_EQ(sent<DriverEvent::Failure>().size(), 1u);
    driver->cancelBackgroundWork();
}

} // namespace hosted_driver_construction_test
