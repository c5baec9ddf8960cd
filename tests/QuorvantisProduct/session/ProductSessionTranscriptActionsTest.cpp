// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingSessionSupport.h"

#include <QuorvantisProduct/session/RecordingActionSelection.h>

#include <QuorvantisLocalIntegration/models/LocalModelDownload.h>

#include <tests/support/FakeClipboard.h>
#include <tests/support/FileModes.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {
// Expected when an export is asked for after application termination has begun.
const QString actionsBusy = u"Finish recording and wait for current work to complete before updating or quitting."_s;
// Expected from a refused install, both while recording and once termination has begun.
const QString installWhileBusy = u"Finish recording, retry transcription or updating before installing a model."_s;

// All segments start at 0, so their order in `texts` is what the export has to follow. An empty
// list gives a recording without segments, the case in which there is nothing to export.
RecordingItem withText(const QString &id, const QString &title, const QStringList &texts)
{
    RecordingItem recording = recordingItem(id);
    recording.title = title;
    for (const QString &text : texts)
        recording.segments.append(TranscriptSegment {.id = QUuid::createUuid(), .start = 0, .text = text});
    return recording;
}

// An unreadable or absent file reads as empty, the same as a file with no contents, so a test that
// must prove a file was not written asks QFile::exists instead.
QByteArray exportedContentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A session with a clipboard, a model installer and a preferences file, whose export chooser
// answers what the test says.
struct ActionsFixture : RecordingFixture {
    ActionsFixture()
    {
        // The base fixture has already built a session without these collaborators; this one
        // replaces it over the same driver and scheduler. Hooks set on the first session go away
        // with it, so the account and the preferences hook are set again below.
        session = std::make_unique<ProductSession>(ProductSession::Configuration {
            .driver = driver,
            .store = stored.store(),
            .isPreview = true,
            .scheduler = &scheduler,
            .modelInstaller = installer,
            .clipboard = clipboard,
        });
        session->setAccount(signedInAccount());
        session->onPreferencesChanged = [this](const ProductPreferences &preferences) {
            preferencesChanges.append(preferences);
        };
        // The id is noted first, then `whileChoosing` runs, and the destination is read last. A
        // test can therefore change the session, or look at it, in the middle of an export, as if
        // the user still had the chooser open.
        session->chooseExportDestination = [this](const RecordingItem &recording) {
            chosen.append(recording.id);
            if (whileChoosing)
                whileChoosing();
            return destination;
        };
        // The slash in the first title matters: a title may hold characters that a file name
        // cannot. The second recording has no text.
        driver->sendEvent(DriverEvent::library({withText(u"a"_s, u"a/b"_s, {u"First."_s, u"Second."_s}),
            withText(u"empty"_s, u"Nothing"_s, {})}));
    }

    // The id must be one the library holds, because the iterator found is dereferenced without
    // comparing it to the end.
    const RecordingItem &recording(const QString &id) const
    {
        return *std::find_if(session->recordings().cbegin(), session->recordings().cend(),
            [&id](const RecordingItem &item) { return item.id == id; });
    }

    TemporaryHome home;
    // The change does nothing, so the file holds the default preferences.
    TemporaryPreferences stored {[](ProductPreferences &) {}};
    std::shared_ptr<FakeModelInstaller> installer = std::make_shared<FakeModelInstaller>();
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    // The initialiser reads `home`, so `home` has to stay declared before it. An empty optional
    // stands for a chooser closed without a choice.
    std::optional<QString> destination = home.path() + u"/a-b.txt"_s;
    std::function<void()> whileChoosing;
    QStringList chosen;
};
}

TEST(ProductSessionTranscriptActions, CopiesInEveryStateOrSaysItCouldNot)
{
    ActionsFixture fixture;
    // Copying is tried in the middle of a recording, a state in which other actions, such as
    // installing a model, are refused.
    fixture.driver->sendEvent(snapshotIn(RecordingPhase::recording));
    fixture.session->copy(u"Hello there."_s);
    EXPECT_EQ(fixture.session->notice(), u"Copied to clipboard"_s);
    EXPECT_EQ(fixture.clipboard->text(), u"Hello there."_s);

    fixture.clipboard->refuseWrites = true;
    fixture.session->copy(u"Again."_s);
    EXPECT_EQ(fixture.session->errorMessage(), u"The text could not be copied."_s);
}

TEST(ProductSessionTranscriptActions, ExportsTheTranscriptWhereTheUserChooses)
{
    ActionsFixture fixture;
    bool heldWork = false;
    // The session is looked at from inside the chooser, since the export is over by the time
    // exportRecording returns. Work held here keeps the session from counting as idle while the
    // user decides.
    fixture.whileChoosing = [&] { heldWork = !fixture.session->backgroundWork()->isIdle(); };

    fixture.session->exportRecording(fixture.recording(u"a"_s));

    EXPECT_EQ(fixture.chosen, QStringList {u"a"_s});
    EXPECT_TRUE(heldWork);
    EXPECT_TRUE(fixture.session->backgroundWork()->isIdle());
    // Segments are joined by one blank line, with no line break after the last.
    EXPECT_EQ(exportedContentsOf(*fixture.destination), "First.\n\nSecond.");
    EXPECT_EQ(fixture.session->notice(), u"Transcript exported"_s);
    // The slash of the title "a/b" becomes a hyphen, so the proposed name cannot point into
    // another folder.
    EXPECT_EQ(proposedExportFileName(fixture.recording(u"a"_s)), u"a-b.txt"_s);
}

// The export is the user's own document: it gets the mode of any new file of theirs, also when it
// replaces an older export.
TEST(ProductSessionTranscriptActions, TheExportHasTheModeOfANewFileOfTheUser)
{
    ActionsFixture fixture;
    // A new file gets 0666 without the bits of the mask: 022 leaves 0644, 002 leaves 0664 and 077
    // leaves 0600. The destination stays the same, so the second and third rounds replace an
    // existing file and would fail if its old mode were carried over.
    for (const auto &[mask, mode] : {std::pair<mode_t, mode_t>{022, 0644}, {002, 0664}, {077, 0600}}) {
        const ScopedUmask umask(mask);
        fixture.session->exportRecording(fixture.recording(u"a"_s));
        EXPECT_EQ(fileMode(*fixture.destination), int(mode)) << "umask " << mask;
        EXPECT_EQ(exportedContentsOf(*fixture.destination), "First.\n\nSecond.");
    }
}

TEST(ProductSessionTranscriptActions, ExportsNothingWithoutTextOrDestination)
{
    ActionsFixture fixture;
    // Without text the chooser is not even opened.
    fixture.session->exportRecording(fixture.recording(u"empty"_s));
    EXPECT_TRUE(fixture.chosen.isEmpty());

    // Here the chooser is opened once and gives no destination, which ends the export silently: a
    // user who backs out gets neither a notice nor an error.
    fixture.destination.reset();
    fixture.session->exportRecording(fixture.recording(u"a"_s));
    EXPECT_EQ(fixture.chosen, QStringList {u"a"_s});

    EXPECT_EQ(fixture.session->notice(), std::nullopt);
    EXPECT_EQ(fixture.session->errorMessage(), std::nullopt);
}

TEST(ProductSessionTranscriptActions, ExportsNothingOnceTheLibraryMovedOnWhileChoosing)
{
    struct Case {
        const char *name;
        std::function<void(ActionsFixture &)> change;
    };
    // Each change makes the chosen recording stale in its own way: the account is in transition,
    // the mode or the account differs, or the recording has left the library.
    const Case cases[] = {
        {"account transition", [](ActionsFixture &fixture) { fixture.session->setIsAccountTransitioning(true); }},
        {"hosted context", [](ActionsFixture &fixture) {
             ProductPreferences hosted = fixture.session->preferences();
             hosted.mode = TranscriptionMode::hosted;
             fixture.session->setPreferences(hosted);
         }},
        {"another account", [](ActionsFixture &fixture) {
             ProductAccount other = signedInAccount();
             other.id = u"account-2"_s;
             fixture.session->setAccount(other);
         }},
        {"recording removed", [](ActionsFixture &fixture) { fixture.driver->sendEvent(DriverEvent::library({})); }},
    };
    for (const Case &change : cases) {
        SCOPED_TRACE(change.name);
        ActionsFixture fixture;
        fixture.whileChoosing = [&] { change.change(fixture); };

        fixture.session->exportRecording(fixture.recording(u"a"_s));

        // One chooser call shows that the export got past its first checks and was stopped by
        // those made after the choice.
        EXPECT_EQ(fixture.chosen.size(), 1);
        EXPECT_FALSE(QFile::exists(*fixture.destination));
        EXPECT_EQ(fixture.session->notice(), std::nullopt);
        EXPECT_EQ(fixture.session->errorMessage(), std::nullopt);
    }
}

TEST(ProductSessionTranscriptActions, ExportReportsAFailedWriteAndRefusesWhileQuitting)
{
    ActionsFixture fixture;
    // The folder "missing" is not created, so the file cannot be opened for writing.
    fixture.destination = fixture.home.path() + u"/missing/a-b.txt"_s;
    fixture.session->exportRecording(fixture.recording(u"a"_s));
    EXPECT_EQ(fixture.session->errorMessage(), u"The transcript could not be exported."_s);
    EXPECT_EQ(fixture.session->notice(), std::nullopt);

    ASSERT_TRUE(fixture.session->beginApplicationTermination());
    // The first export has already noted its id; clearing the list lets the last check show that
    // the refusal comes before the chooser.
    fixture.chosen.clear();
    fixture.session->exportRecording(fixture.recording(u"a"_s));
    EXPECT_EQ(fixture.session->errorMessage(), actionsBusy);
    EXPECT_TRUE(fixture.chosen.isEmpty());
}

TEST(ProductSessionTranscriptActions, AnInstalledModelBecomesTheSelectedOneWhenIdle)
{
    ActionsFixture fixture;
    fixture.session->installLocalModel(LocalModelDownload {});
    ASSERT_EQ(fixture.installer->installs, 1);

    const QString installed = fixture.home.path() + u"/Models/abc-ggml-base.bin"_s;
    // The fake installer only kept the callbacks it was given, so the test reports the finished
    // download itself.
    fixture.installer->onInstalled(installed);

    // The selection may arrive on a later turn of the event loop, so the test waits for it before
    // checking the stored file and the single change notification.
    ASSERT_TRUE(runUntil([&] { return fixture.session->preferences().localModelPath == installed; }));
    EXPECT_EQ(fixture.stored.store()->load().localModelPath, installed);
    ASSERT_EQ(fixture.preferencesChanges.size(), 1);
    EXPECT_EQ(fixture.preferencesChanges.last().localModelPath, installed);
}

TEST(ProductSessionTranscriptActions, AModelInstalledWhileRecordingWaitsAndTheModelInUseIsKept)
{
    ActionsFixture fixture;
    const QString inUse = fixture.home.path() + u"/Models/in-use.bin"_s;
    const QString link = fixture.home.path() + u"/selected.bin"_s;
    ASSERT_TRUE(QDir().mkpath(fixture.home.path() + u"/Models"_s));
    // The preference names a link while the installer asks about the link's target, so the check
    // has to resolve links to see that they are the same model. The target file itself is not
    // created; only its path counts here.
    ASSERT_TRUE(QFile::link(inUse, link));
    fixture.session->updatePreferences([&link](ProductPreferences &preferences) { preferences.localModelPath = link; });
    ASSERT_TRUE(runUntil([&] { return fixture.session->preferences().localModelPath == link; }));
    fixture.session->installLocalModel(LocalModelDownload {});
    // While idle, even the selected model may be replaced.
    EXPECT_TRUE(fixture.installer->canReplace(inUse));

    fixture.driver->sendEvent(snapshotIn(RecordingPhase::recording));
    // This is the callback handed over before recording began, now giving another answer: it looks
    // at the session when it is called, not when the install starts.
    EXPECT_FALSE(fixture.installer->canReplace(inUse));
    EXPECT_TRUE(fixture.installer->canReplace(fixture.home.path() + u"/Models/other.bin"_s));
    // A download that ends during a recording leaves the selection alone and tells the user to
    // choose the model later.
    fixture.installer->onInstalled(fixture.home.path() + u"/Models/other.bin"_s);

    EXPECT_EQ(fixture.session->notice(), u"Model downloaded. Select it after recording finishes."_s);
    EXPECT_EQ(fixture.session->preferences().localModelPath, link);

    // Busy: no new install starts.
    fixture.session->installLocalModel(LocalModelDownload {});
    EXPECT_EQ(fixture.session->errorMessage(), installWhileBusy);
    EXPECT_EQ(fixture.installer->installs, 1);
}

TEST(ProductSessionTranscriptActions, InstallsNoModelWhileQuitting)
{
    ActionsFixture fixture;
    ASSERT_TRUE(fixture.session->beginApplicationTermination());
    fixture.session->installLocalModel(LocalModelDownload {});
    // Quitting is refused with the same text as recording, and the installer is not called.
    EXPECT_EQ(fixture.session->errorMessage(), installWhileBusy);
    EXPECT_EQ(fixture.installer->installs, 0);
}
