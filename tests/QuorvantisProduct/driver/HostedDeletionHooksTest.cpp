// SPDX-License-Identifier: GPL-3.0-or-later
#include "DriverTestFixture.h"

#include <tests/QuorvantisProduct/HeldLibraryAudioCalls.h>
#include <tests/support/LoggedWarnings.h>
#include <tests/support/TaskOutcome.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Checks how the driver handles a hosted deletion: finding the entry an id means, dropping
// clean-up work for it, and removing audio and entry together or not at all. Entries go on disk
// before the driver is built, because it works from the Library it finds. Results are compared in
// the driver's list, in the stored file and in the fixture's recorded events. Where timing
// matters, the thread for audio calls is held and the scheduler's clock is moved by hand.
const QString kUpper = QStringLiteral("6F1C3F3E-8E43-4C55-9D0B-0C8D9B7A1E01");
// The same UUID in lower case: as texts the two differ, because QString compares case-sensitively.
// It is built from kUpper and therefore has to stay below it.
const QString kLower = kUpper.toLower();

TEST_F(PublicEngineDriverTest, AHostedDeletionFindsTheEntryItMeans)
{
    struct Case {
        const char *name;
        QStringList stored;
        QString wanted;
        std::optional<QString> found;
    };
    const std::vector<Case> cases{
        {"lower case finds upper case", {QStringLiteral("other"), kUpper}, kLower, kUpper},
        {"upper case finds lower case", {kLower}, kUpper, kLower},
        {"same text", {QStringLiteral("note-1")}, QStringLiteral("note-1"), QStringLiteral("note-1")},
        {"a non-UUID matches only itself", {QStringLiteral("Note-1")}, QStringLiteral("note-1"), std::nullopt},
        {"no match", {kUpper}, QStringLiteral("6F1C3F3E-8E43-4C55-9D0B-0C8D9B7A1E02"), std::nullopt},
        {"braces are not a UUID", {kUpper}, QLatin1Char('{') + kUpper + QLatin1Char('}'), std::nullopt},
        // A Library that holds one recording twice still holds that recording.
        {"the first of two entries of one recording", {QStringLiteral("other"), kUpper, kLower}, kLower, kUpper},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        QList<RecordingItem> recordings;
        for (const QString &id : test.stored)
            recordings << entry(id, RecordingTranscriptionState::complete);
        store(recordings);
        const auto driver = makeDriver();

        // The stored spelling comes back, not the wanted one. In the last case the list is other,
        // kUpper, kLower and kLower is wanted: kUpper is returned, since it comes first and names
        // the same UUID, although kLower matches letter for letter further on.
        EXPECT_EQ(driver->existingHostedRecordingID(test.wanted), test.found);
    }
}

// Suppression works both ways in time: it drops a clean-up text already handed over, and it shuts
// out results that arrive afterwards, also for an id that has no entry.
TEST_F(PublicEngineDriverTest, ASuppressedIdDropsItsCleanUpTextAndLateWork)
{
    store({entry(QStringLiteral("P"), RecordingTranscriptionState::interrupted)});
    const auto driver = makeDriver();
    driver->applyEnhancement(QStringLiteral("P"), QStringLiteral("waiting"));
    // Taken after the first text is handed over, so the comparison at the end covers just the
    // suppression and what follows it.
    const auto before = stamp();

    driver->suppressHostedEnhancement(QStringLiteral("P"));
    driver->suppressHostedEnhancement(QStringLiteral("not in the Library"));
    driver->applyEnhancement(QStringLiteral("P"), QStringLiteral("late"));
    driver->applyEnhancement(QStringLiteral("not in the Library"), QStringLiteral("late"));
    driver->saveTranscript(TranscriptionResult{.id = QUuid::createUuid(),
                                               .rawText = QStringLiteral("late words"),
                                               .processedText = std::nullopt,
                                               .timestamp = QDateTime::currentDateTimeUtc(),
                                               .captureID = QStringLiteral("not in the Library"),
                                               .audioURL = std::nullopt},
                           1);

    EXPECT_TRUE(driver->pendingEnhancements().isEmpty());
    EXPECT_EQ(stamp(), before);
    EXPECT_TRUE(events.empty());
}

TEST_F(PublicEngineDriverTest, ACompletedHostedDeletionRemovesAudioAndEntry)
{
    QDir().mkpath(audioFolder());
    const QString audio = audioFolder() + QStringLiteral("/take.wav");
    writeFile(audio, "RIFF");
    RecordingItem deleted = entry(kUpper, RecordingTranscriptionState::complete);
    deleted.audioURL = QUrl::fromLocalFile(audio);
    store({deleted});
    const auto driver = makeDriver();
    const OperationScope scope{.mutation = OperationScope::Context{QUuid::createUuid(), 1}};

    EXPECT_EQ(outcome(driver->completeHostedDeletion(kUpper, QUrl::fromLocalFile(audio), scope)), std::nullopt);

    EXPECT_FALSE(pathExists(audio));
    EXPECT_TRUE(driver->recordings().isEmpty());
    // The file is read anew, because the driver's own list could be empty while the entry is still
    // stored.
    EXPECT_TRUE(LibraryArchive::read(folder())->recordings.isEmpty());
    ASSERT_EQ(eventKinds(), QStringList{QStringLiteral("library")});
    EXPECT_EQ(events.front().scope, scope);
}

// Each case has to leave both files, the entry, the stored bytes and the events as they were; a
// deletion that removed one part before finding a reason to refuse would show up here.
TEST_F(PublicEngineDriverTest, AHostedDeletionThatCannotBeCompletedKeepsEntryAndAudio)
{
    QDir().mkpath(audioFolder());
    const QString audio = audioFolder() + QStringLiteral("/take.wav");
    writeFile(audio, "RIFF");
    const QString outside = folder() + QStringLiteral("/outside.wav");
    writeFile(outside, "RIFF");
    RecordingItem kept = entry(kUpper, RecordingTranscriptionState::complete);
    kept.audioURL = QUrl::fromLocalFile(audio);
    struct Case {
        const char *name;
        QString id;
        std::optional<QUrl> audio;
        std::function<void(PublicEngineDriver &)> arrange;
        std::optional<QString> failure;   // none: a cancellation
    };
    // The order of the checks shows in the sentences: for kUpper the outside file is refused as
    // not matching take.wav, before its place is looked at. The unknown id has no entry to compare
    // with, so there the place outside the audio folder is what refuses it.
    const std::vector<Case> cases{
        {"not a UUID", QStringLiteral("take"), QUrl::fromLocalFile(audio), {},
         QStringLiteral("The pending deletion identifier is invalid.")},
        {"another file", kUpper, QUrl::fromLocalFile(outside), {},
         QStringLiteral("The pending deletion no longer matches this recording's audio.")},
        {"no file for an entry whose audio is inside the Library", kUpper, std::nullopt, {},
         QStringLiteral("The pending deletion no longer matches this recording's audio.")},
        {"audio outside for an unknown id", QStringLiteral("0A6B2E5C-1D2E-4F3A-8B9C-7D6E5F4A3B21"), QUrl::fromLocalFile(outside), {},
         QStringLiteral("The pending audio deletion is outside this library's capture directory.")},
        {"an inactive driver", kUpper, QUrl::fromLocalFile(audio),
         [](PublicEngineDriver &driver) { driver.cancelBackgroundWork(); }, std::nullopt},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        events.clear();
        store({kept});
        // A new driver for each case, since cancelBackgroundWork leaves the one it was called on
        // inactive.
        const auto driver = makeDriver();
        if (test.arrange)
            test.arrange(*driver);
        // Read after the driver is built and arranged, so that just the deletion can account for a
        // difference.
        const QByteArray stored = fileBytes(file());

        if (test.failure) {
            EXPECT_EQ(outcome(driver->completeHostedDeletion(test.id, test.audio)), test.failure);
        } else {
            EXPECT_THROW(waitForTask(driver->completeHostedDeletion(test.id, test.audio)), CancellationError);
        }

        EXPECT_TRUE(pathExists(audio));
        EXPECT_TRUE(pathExists(outside));
        EXPECT_EQ(driver->recordings(), QList<RecordingItem>{kept});
        EXPECT_EQ(fileBytes(file()), stored);
        EXPECT_TRUE(events.empty());
    }
}

// The check is made on the thread of the Library's audio calls: while a disk that stopped
// answering holds it, the deletion ends by the limit with the silent disk's sentence, entry and
// audio kept; once it answers, the deletion goes through.
TEST_F(PublicEngineDriverTest, AHostedDeletionWhoseAudioCheckDoesNotAnswerEndsByItsLimitAndRemovesNothing)
{
    QDir().mkpath(audioFolder());
    RecordingItem doomed = entry(kUpper, RecordingTranscriptionState::complete);
    doomed.audioURL = QUrl::fromLocalFile(audioFolder() + QStringLiteral("/take.wav"));
    writeFile(doomed.audioURL->toLocalFile(), "RIFF");
    store({doomed});
    const auto driver = makeDriver();
    // Takes hold of the thread before the deletion starts; created later, it could let the audio
    // check through first.
    HeldLibraryAudioCalls held;

    const SharedTask<void> deleting(driver->completeHostedDeletion(kUpper, doomed.audioURL));
    // One millisecond short of the limit the task must still be open, and the next millisecond
    // must end it, which pins the limit exactly. The wait of 100 ms in between gives a task that
    // ends early the time to show it.
    scheduler.advance(library_audio_calls::kLimit - std::chrono::milliseconds(1));
    EXPECT_FALSE(runUntil([&] { return deleting.future().isFinished(); }, std::chrono::milliseconds(100)));
    scheduler.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(outcomeOf(deleting), library_audio_calls::notAnswering().description());
    EXPECT_EQ(driver->recordings(), QList<RecordingItem>{doomed});
    EXPECT_TRUE(pathExists(doomed.audioURL->toLocalFile()));

    // The first task has already ended with its failure, so a second call is made, and it has to
    // succeed on the same entry and file.
    held.release();
    EXPECT_EQ(outcome(driver->completeHostedDeletion(kUpper, doomed.audioURL)), std::nullopt);
    EXPECT_TRUE(driver->recordings().isEmpty());
    EXPECT_FALSE(pathExists(doomed.audioURL->toLocalFile()));
}

// Audio the Library dropped is removed behind the call, on the thread of the Library's audio
// calls: the call returns while a disk that stopped answering holds that thread.
TEST_F(PublicEngineDriverTest, DroppedAudioIsRemovedBehindTheCall)
{
    QDir().mkpath(audioFolder());
    const QString dropped = audioFolder() + QStringLiteral("/dropped.wav");
    writeFile(dropped, "RIFF");
    const auto driver = makeDriver();
    HeldLibraryAudioCalls held;

    driver->removeUnreferencedAudio({QUrl::fromLocalFile(dropped)});
    EXPECT_TRUE(pathExists(dropped));

    held.release();
    // The test has no task to wait for, so the file itself is watched until it is gone.
    EXPECT_TRUE(runUntil([&] { return !pathExists(dropped); }));
}

// Leaving the audio unnamed completes the deletion when the entry's file is not Library audio;
// with take.wav inside the audio folder the same call is refused in the test of deletions that
// cannot be completed. Here the entry goes, the file stays and a warning names it.
TEST_F(PublicEngineDriverTest, AHostedDeletionWithoutAudioLeavesAnEntrysAudioOutsideTheLibraryInPlace)
{
    // The Library's folder moved: the entry still names its audio where it was.
    const QString outside = folder() + QStringLiteral("/moved/take.wav");
    QDir().mkpath(folder() + QStringLiteral("/moved"));
    writeFile(outside, "RIFF");
    // A link inside the audio folder that leads out of it is no Library audio either.
    QDir().mkpath(audioFolder());
    const QString link = audioFolder() + QStringLiteral("/link.wav");
    ASSERT_TRUE(QFile::link(outside, link));
    for (const QString &audio : {outside, link}) {
        SCOPED_TRACE(audio.toStdString());
        events.clear();
        RecordingItem moved = entry(kUpper, RecordingTranscriptionState::complete);
        moved.audioURL = QUrl::fromLocalFile(audio);
        store({moved});
        const auto driver = makeDriver();
        // The link lies in the audio folder by its path, so the answer has to come from where it
        // leads.
        EXPECT_FALSE(PublicEngineDriver::isLibraryAudioOf(folder(), *moved.audioURL));
        // Named, the file is still refused; left out, the deletion removes no file.
        EXPECT_EQ(thrownDescription([&] {
                      waitForTask(driver->checkHostedDeletion(kUpper, moved.audioURL, PublicEngineDriver::AudioOutside::refused));
                  }),
                  QStringLiteral("The pending audio deletion is outside this library's capture directory."));
        // No value here means there is no file to delete, not that the check failed: a refusal is
        // thrown, as above.
        EXPECT_EQ(waitForTask(driver->checkHostedDeletion(kUpper, moved.audioURL, PublicEngineDriver::AudioOutside::leftOut)),
                  std::nullopt);

        const LoggedWarnings warnings(QStringLiteral("Library:"));
        EXPECT_EQ(outcome(driver->completeHostedDeletion(kUpper, std::nullopt)), std::nullopt);

        EXPECT_TRUE(driver->recordings().isEmpty());
        EXPECT_TRUE(LibraryArchive::read(folder())->recordings.isEmpty());
        EXPECT_TRUE(pathExists(outside));
        // Asked of the link itself, since an existence check follows it and would answer for the
        // target.
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        ASSERT_EQ(warnings.lines().size(), 1);
        EXPECT_TRUE(warnings.lines()[0].contains(audio) && warnings.lines()[0].contains(QStringLiteral("left in place")))
            << warnings.lines()[0].toStdString();
    }
}

} // namespace
