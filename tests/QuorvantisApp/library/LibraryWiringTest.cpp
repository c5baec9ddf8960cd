// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisApp/launch/ApplicationDelegate.h>
#include <QuorvantisCloudIntegration/library/HostedRecordingDriver.h>
#include <QuorvantisCloudIntegration/stream/HostedStreamingProvider.h>
#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisProduct/driver/LibraryArchive.h>
#include <QuorvantisProduct/driver/PublicEngineDriver.h>
#include <QuorvantisProduct/model/LibraryMutationRequestError.h>
#include <QuorvantisProduct/model/ProductError.h>
#include <QuorvantisProduct/model/ProductUpdateSafety.h>
#include <QuorvantisProduct/session/ProductSession.h>

#include <tests/QuorvantisApp/TestLaunch.h>
#include <tests/support/EventLoop.h>
#include <tests/support/FakeSessionDriver.h>
#include <tests/support/ThrownError.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <thread>

using namespace Qt::StringLiterals;

namespace LibraryWiringTest {

using Operation = FakeHostedAccountClient::Operation;

const QString kAPIBase = u"https://API.example.test/v1"_s;
const QString kAuthority = u"https://api.example.test/v1/"_s;
const QString kOtherAPIBase = u"https://other.example.test"_s;

ProductAccount signedIn(const QString &id)
{
    return ProductAccount { .id = id, .name = u"Ada"_s, .email = u"ada@example.test"_s, .isSignedIn = true };
}

QString hostedNamespace(const QString &authority, const QString &id)
{
    return u"Hosted Libraries/"_s
        + QString::fromLatin1(QCryptographicHash::hash((authority + u'\n' + id).toUtf8(), QCryptographicHash::Sha256).toHex());
}

// A saved recording as a Library file holds it.
RecordingItem savedRecording()
{
    RecordingItem saved;
    saved.id = u"E1"_s;
    saved.title = u"Notes"_s;
    saved.createdAt = { 786000000 };
    saved.isSaved = true;
    return saved;
}

// A launched application whose account restores stay held unless a test releases them.
class LibraryWiring : public testing::Test {
protected:
    void SetUp() override
    {
        launch.cloud->answer(Operation::restoreAccount).holds = true;
        launch.cloud->answer(Operation::restoreLocalAccount).holds = true;
        launch.finishLaunching();
    }

    ApplicationDelegate &delegate() { return *launch.delegate; }
    ProductSession &session() { return launch.session(); }

    // The preferences as the session publishes them after a change, then its hook's work.
    void change(const std::function<void(ProductPreferences &)> &edit)
    {
        chooseWithoutWaiting(edit);
        settle();
    }

    // The same without waiting for a Library being read to arrive.
    void chooseWithoutWaiting(const std::function<void(ProductPreferences &)> &edit)
    {
        ProductPreferences preferences = session().preferences();
        edit(preferences);
        session().setPreferences(preferences);
        delegate().configureConnection();
    }

    // Lets the launch's account restore answer, and later ones answer at once, and the first
    // Library refresh end: none holds the session's work any longer.
    void endLaunchWork()
    {
        launch.cloud->answer(Operation::restoreLocalAccount).holds = false;
        ASSERT_TRUE(launch.cloud->release(Operation::restoreLocalAccount));
        ASSERT_TRUE(launch.settleLaunch());
    }

    void settle()
    {
        launch.scheduler.runPending();
        deliverPostedEvents();
        launch.scheduler.runPending();
        EXPECT_TRUE(launch.awaitLibrary()) << "the Library never arrived";
    }

    // The Library's list after a change of driver is the new driver's; one that stays keeps it.
    void markLibrary()
    {
        RecordingItem marker;
        marker.id = u"marker"_s;
        session().setRecordings({ marker });
    }
    bool libraryIsMarked() { return !session().recordings().isEmpty() && session().recordings().first().id == u"marker"_s; }

    TestLaunch launch { {} };
};

TEST_F(LibraryWiring, TheModeAndTheAccountNameTheLibraryAndItsDrivers)
{
    struct Row {
        const char *name;
        TranscriptionMode mode;
        std::optional<ProductAccount> account;
        QString libraryNamespace;
        bool hasEngineDriver;
        bool hasHostedDriver;
    };
    const Row rows[] = {
        { "local mode, signed in", TranscriptionMode::local, signedIn(u"acct-1"_s), u"Local Library"_s, true, false },
        { "hosted, signed in", TranscriptionMode::hosted, signedIn(u"acct-1"_s), hostedNamespace(kAuthority, u"acct-1"_s),
          true, true },
        { "hosted, signed out", TranscriptionMode::hosted, std::nullopt, u"signed-out:"_s + kAuthority, false, false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.account)
            session().setAccount(*row.account);
        else
            session().setAccount(ProductAccount { .name = u"Local account"_s });
        change([&](ProductPreferences &preferences) {
            preferences.apiBase = kAPIBase;
            preferences.mode = row.mode;
        });
        EXPECT_EQ(session().errorMessage(), std::nullopt);
        EXPECT_EQ(delegate().driverNamespace(), row.libraryNamespace);
        EXPECT_EQ(delegate().engineDriver() != nullptr, row.hasEngineDriver);
        EXPECT_EQ(delegate().hostedDriver() != nullptr, row.hasHostedDriver);

        markLibrary();
        delegate().configureDriver();
        EXPECT_TRUE(libraryIsMarked()) << "the same Library again replaces no driver";
    }

    // Signed out nothing records: the session asks for a sign-in before any driver is asked.
    session().start();
    settle();
    EXPECT_EQ(session().errorMessage(), u"Sign in to start recording. Local is free and works offline after your first sign-in."_s);
    EXPECT_EQ(session().snapshot().phase, RecordingPhase::ready);
}

TEST_F(LibraryWiring, NewPreferencesInTheSameLibraryGoToItsLiveDriver)
{
    endLaunchWork();

    // A paste receipt older than the new retention is pruned, and the pruned history written. The
    // engine driver reads its Library when it is made: the Library is left and entered again.
    const QString folder = launch.stateFile(u"Local Library"_s);
    const ReferenceDate now = ReferenceDate::fromDateTime(launch.scheduler.clock().currentDateTime());
    change([](ProductPreferences &preferences) { preferences.mode = TranscriptionMode::hosted; });
    LibraryArchive { {}, { PasteReceipt { .id = u"old"_s, .destination = u"Editor"_s, .text = u"pasted"_s,
                                          .createdAt = { now.secondsSinceReferenceDate - 10 * 86400 } } } }
        .write(folder);
    change([](ProductPreferences &preferences) { preferences.mode = TranscriptionMode::local; });
    ASSERT_EQ(delegate().driverNamespace(), u"Local Library"_s);
    const std::shared_ptr<PublicEngineDriver> engine = delegate().engineDriver();
    ASSERT_NE(engine, nullptr);
    ASSERT_TRUE(runUntil([&] { return session().pasteReceipts().size() == 1; }));

    // The write cannot replace the file: the update's write fails on the writer's thread, which is
    // said, and the Library comes back as it was.
    QFile::remove(LibraryArchive::filePath(folder));
    ASSERT_TRUE(QDir().mkpath(LibraryArchive::filePath(folder) + u"/occupied"_s));
    change([](ProductPreferences &preferences) { preferences.pasteRetentionDays = 1; });
    EXPECT_TRUE(runUntil([&] { return session().errorMessage() && session().pasteReceipts().size() == 1; }));
    EXPECT_EQ(delegate().driverNamespace(), u"Local Library"_s);
    EXPECT_EQ(delegate().engineDriver(), engine);

    ASSERT_TRUE(QDir(LibraryArchive::filePath(folder)).removeRecursively());
    session().setErrorMessage(std::nullopt);
    change([](ProductPreferences &preferences) { preferences.pasteRetentionDays = 2; });
    EXPECT_EQ(session().errorMessage(), std::nullopt);
    EXPECT_EQ(delegate().engineDriver(), engine) << "the same driver object";
    EXPECT_TRUE(runUntil([&] { return session().pasteReceipts().isEmpty(); })) << "the new retention reached it";
}

TEST_F(LibraryWiring, AChangedAPIBaseSignsTheShownAccountOutOfTheOldConnection)
{
    // Hosted: the restore of the context installs the account's Library.
    launch.cloud->answer(Operation::restoreAccount) = { .account = signedIn(u"acct-1"_s) };
    change([](ProductPreferences &preferences) {
        preferences.apiBase = kAPIBase;
        preferences.mode = TranscriptionMode::hosted;
    });
    ASSERT_TRUE(runUntil([&] { return delegate().driverNamespace() == hostedNamespace(kAuthority, u"acct-1"_s); }));
    EXPECT_EQ(delegate().accountAuthority(), kAuthority);

    // Another API base: "Local account" at once, the new connection's signed-out Library, and
    // then the Library of the account its restore brings.
    launch.cloud->answer(Operation::restoreAccount) = { .holds = true, .account = signedIn(u"acct-2"_s) };
    change([](ProductPreferences &preferences) { preferences.apiBase = kOtherAPIBase; });
    EXPECT_EQ(session().account().name, u"Local account"_s);
    EXPECT_FALSE(session().account().isSignedIn);
    EXPECT_EQ(delegate().driverNamespace(), u"signed-out:https://other.example.test/"_s);
    EXPECT_EQ(delegate().accountAuthority(), std::nullopt);
    ASSERT_TRUE(runUntil([&] { return launch.cloud->heldCalls(Operation::restoreAccount) == 1; }));
    launch.cloud->release(Operation::restoreAccount);
    EXPECT_TRUE(runUntil([&] {
        return delegate().driverNamespace() == hostedNamespace(u"https://other.example.test/"_s, u"acct-2"_s);
    }));

    // Local mode: the account is reset too, but the Library stays.
    change([](ProductPreferences &preferences) { preferences.mode = TranscriptionMode::local; });
    ASSERT_EQ(delegate().driverNamespace(), u"Local Library"_s);
    session().setAccount(signedIn(u"acct-2"_s));
    const std::shared_ptr<PublicEngineDriver> engine = delegate().engineDriver();
    change([](ProductPreferences &preferences) { preferences.apiBase = kAPIBase; });
    EXPECT_FALSE(session().account().isSignedIn);
    EXPECT_EQ(delegate().engineDriver(), engine);
    EXPECT_EQ(delegate().driverNamespace(), u"Local Library"_s);
}

TEST_F(LibraryWiring, ARestoreThatEndsAfterASwitchToLocalModeChangesNothing)
{
    launch.cloud->answer(Operation::restoreAccount) = { .holds = true, .account = signedIn(u"acct-1"_s) };
    change([](ProductPreferences &preferences) {
        preferences.apiBase = kAPIBase;
        preferences.mode = TranscriptionMode::hosted;
    });
    ASSERT_TRUE(runUntil([&] { return launch.cloud->heldCalls(Operation::restoreAccount) == 1; }));
    change([](ProductPreferences &preferences) { preferences.mode = TranscriptionMode::local; });
    const std::shared_ptr<PublicEngineDriver> engine = delegate().engineDriver();
    ASSERT_EQ(delegate().driverNamespace(), u"Local Library"_s);

    launch.cloud->release(Operation::restoreAccount);
    settle();
    EXPECT_EQ(delegate().driverNamespace(), u"Local Library"_s);
    EXPECT_EQ(delegate().engineDriver(), engine);
    EXPECT_EQ(delegate().accountAuthority(), std::nullopt);
}

TEST_F(LibraryWiring, ABusyCaptureDefersTheChangeAndARefusalIsRetriedByTheNextCall)
{
    session().setAccount(signedIn(u"acct-1"_s));
    session().setSnapshot(SessionSnapshot { .phase = RecordingPhase::recording });
    change([](ProductPreferences &preferences) { preferences.mode = TranscriptionMode::hosted; });
    EXPECT_EQ(session().errorMessage(), std::nullopt);
    EXPECT_EQ(delegate().driverNamespace(), u"Local Library"_s) << "nothing changes while a capture is busy";

    // The session refuses while a capture is unsaved: its sentence, and the fields emptied.
    session().setSnapshot(SessionSnapshot {});
    const auto unsaved = std::make_shared<FakeSessionDriver>();
    unsaved->unsavedRecordings = true;
    session().replaceDriver(unsaved);
    delegate().configureConnection();
    EXPECT_NE(session().errorMessage(), std::nullopt);
    EXPECT_EQ(delegate().driverNamespace(), std::nullopt);
    EXPECT_EQ(delegate().engineDriver(), nullptr);
    EXPECT_EQ(delegate().hostedDriver(), nullptr);

    unsaved->unsavedRecordings = false;
    session().setErrorMessage(std::nullopt);
    delegate().configureConnection();
    settle();
    EXPECT_EQ(session().errorMessage(), std::nullopt);
    EXPECT_EQ(delegate().driverNamespace(), hostedNamespace(u"https://quorvantis.tavro.com/api/v1/"_s, u"acct-1"_s));
}

// The hosted driver's first refresh is still in flight when the application goes; it stops then,
// instead of going on to the network against a scheduler and a transport that are gone.
TEST_F(LibraryWiring, TheDriversOfALaunchThatGoesStopTheirWork)
{
    session().setAccount(signedIn(u"acct-1"_s));
    change([](ProductPreferences &preferences) { preferences.mode = TranscriptionMode::hosted; });
    const std::shared_ptr<HostedRecordingDriver> hosted = delegate().hostedDriver();
    ASSERT_NE(hosted, nullptr);
    ASSERT_TRUE(hosted->active());

    launch.delegate.reset();

    EXPECT_FALSE(hosted->active());
    // What the refresh left on the event loop winds down while the launch's services still live.
    deliverPostedEvents();
    launch.scheduler.runPending();
}

TEST_F(LibraryWiring, ALibraryThatCannotBeReadLeavesThePlaceholderUntilTheNextCall)
{
    const QString folder = launch.stateFile(u"Local Library"_s);
    change([](ProductPreferences &preferences) { preferences.mode = TranscriptionMode::hosted; });
    ASSERT_TRUE(QDir().mkpath(folder));
    stand_in::writeFile(LibraryArchive::filePath(folder), "not a Library");

    change([](ProductPreferences &preferences) { preferences.mode = TranscriptionMode::local; });
    EXPECT_NE(session().errorMessage(), std::nullopt);
    EXPECT_EQ(delegate().driverNamespace(), std::nullopt);
    EXPECT_EQ(delegate().engineDriver(), nullptr);

    ASSERT_TRUE(QFile::remove(LibraryArchive::filePath(folder)));
    delegate().configureConnection();
    settle();
    EXPECT_EQ(delegate().driverNamespace(), u"Local Library"_s);
    EXPECT_NE(delegate().engineDriver(), nullptr);
}

// Chosen in one call and read off the main thread, the Library comes on a later turn with its
// driver; meanwhile the session waits on a placeholder with an empty Library, quitting waits for
// the read, and a second call for the same Library reads nothing again.
TEST_F(LibraryWiring, TheLibraryArrivesWithItsDriverAfterTheCallThatChoseIt)
{
    endLaunchWork();
    change([](ProductPreferences &preferences) { preferences.mode = TranscriptionMode::hosted; });
    const RecordingItem saved = savedRecording();
    LibraryArchive { { saved }, {} }.write(launch.stateFile(u"Local Library"_s));

    chooseWithoutWaiting([](ProductPreferences &preferences) { preferences.mode = TranscriptionMode::local; });
    EXPECT_TRUE(delegate().isReadingLibrary());
    EXPECT_EQ(delegate().driverNamespace(), std::nullopt);
    EXPECT_EQ(delegate().engineDriver(), nullptr);
    EXPECT_TRUE(session().recordings().isEmpty());
    EXPECT_FALSE(session().isIdleForApplicationTermination());
    delegate().configureDriver();
    EXPECT_TRUE(delegate().isReadingLibrary());

    settle();
    EXPECT_EQ(session().errorMessage(), std::nullopt);
    EXPECT_EQ(delegate().driverNamespace(), u"Local Library"_s);
    ASSERT_NE(delegate().engineDriver(), nullptr);
    EXPECT_EQ(delegate().engineDriver()->recordings(), QList<RecordingItem> { saved });
    EXPECT_TRUE(runUntil([&] { return session().recordings() == QList<RecordingItem> { saved }; }));
}

TEST_F(LibraryWiring, AReadOvertakenByAnotherLibraryIsDropped)
{
    endLaunchWork();
    launch.cloud->answer(Operation::restoreAccount).holds = false;
    change([](ProductPreferences &preferences) { preferences.mode = TranscriptionMode::hosted; });
    chooseWithoutWaiting([](ProductPreferences &preferences) { preferences.mode = TranscriptionMode::local; });
    ASSERT_TRUE(delegate().isReadingLibrary());

    // Back to the signed-out hosted Library before the local one arrived.
    chooseWithoutWaiting([](ProductPreferences &preferences) { preferences.mode = TranscriptionMode::hosted; });
    EXPECT_FALSE(delegate().isReadingLibrary());
    ASSERT_TRUE(runUntil([&] {
        launch.scheduler.runPending();
        return session().isIdleForApplicationTermination();
    })) << "the dropped read ends";
    EXPECT_EQ(delegate().driverNamespace(), u"signed-out:https://quorvantis.tavro.com/api/v1/"_s);
    EXPECT_EQ(delegate().engineDriver(), nullptr);
}

// A start the placeholder refuses holds the session busy for a turn: a Library that arrives then
// waits for the session to settle instead of being refused as a change during a capture.
TEST_F(LibraryWiring, ALibraryThatArrivesWhileTheSessionIsBusyWaitsForIt)
{
    endLaunchWork();
    change([](ProductPreferences &preferences) { preferences.mode = TranscriptionMode::hosted; });
    chooseWithoutWaiting([](ProductPreferences &preferences) { preferences.mode = TranscriptionMode::local; });
    session().setSnapshot(SessionSnapshot { .phase = RecordingPhase::starting });
    EXPECT_FALSE(launch.awaitLibrary(std::chrono::milliseconds(500)));
    EXPECT_EQ(delegate().engineDriver(), nullptr);

    session().setSnapshot(SessionSnapshot {});
    EXPECT_TRUE(runUntil([&] {
        launch.scheduler.advance(std::chrono::milliseconds(20));
        return !delegate().isReadingLibrary();
    }));
    EXPECT_EQ(session().errorMessage(), std::nullopt);
    EXPECT_EQ(delegate().driverNamespace(), u"Local Library"_s);
    EXPECT_NE(delegate().engineDriver(), nullptr);
}

// While the Library is read, nothing the user asks of it reaches the file: a request is refused by
// the placeholder, or acts on the empty Library it shows, and the Library arrives as it was stored.
TEST_F(LibraryWiring, NothingAskedDuringTheReadChangesTheLibraryFile)
{
    endLaunchWork();
    change([](ProductPreferences &preferences) { preferences.mode = TranscriptionMode::hosted; });
    const QString folder = launch.stateFile(u"Local Library"_s);
    const ReferenceDate now = ReferenceDate::fromDateTime(launch.scheduler.clock().currentDateTime());
    const RecordingItem saved = savedRecording();
    const PasteReceipt receipt { .id = u"R1"_s, .destination = u"Editor"_s, .text = u"pasted"_s,
                                 .createdAt = { now.secondsSinceReferenceDate - 60 } };
    LibraryArchive { { saved }, { receipt } }.write(folder);
    QFile file(LibraryArchive::filePath(folder));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    file.close();

    chooseWithoutWaiting([](ProductPreferences &preferences) { preferences.mode = TranscriptionMode::local; });
    ASSERT_TRUE(delegate().isReadingLibrary());
    EXPECT_THROW(session().requestLibraryMutation(LibraryMutationStatus::Kind::deleteRecording, saved.id, std::nullopt),
                 LibraryMutationRequestError);
    session().deleteRecording(saved);
    session().rename(saved, u"Renamed"_s);
    session().deleteReceipt(receipt);
    session().clearHistory();

    settle();
    ASSERT_NE(delegate().engineDriver(), nullptr);
    EXPECT_EQ(delegate().engineDriver()->recordings(), QList<RecordingItem> { saved });
    EXPECT_EQ(delegate().engineDriver()->receipts(), QList<PasteReceipt> { receipt });
    EXPECT_TRUE(runUntil([&] { return session().recordings().size() == 1 && session().pasteReceipts().size() == 1; }));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), stored);
}

TEST_F(LibraryWiring, AnInvalidAPIBaseIsReportedAndChangesNoDriver)
{
    const std::shared_ptr<PublicEngineDriver> engine = delegate().engineDriver();
    struct Row {
        QString apiBase;
        QString sentence;
    };
    const Row rows[] = {
        { u"ftp://api.example.test/"_s, u"Enter a complete HTTPS API base, or an HTTP loopback address."_s },
        { u"http://api.example.test/"_s, u"Enter a complete HTTPS API base, or an HTTP loopback address."_s },
        { u"https://api.example.test/a%zz"_s, u"Enter a complete HTTPS API base, or an HTTP loopback address."_s },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.apiBase.toStdString());
        session().setErrorMessage(std::nullopt);
        change([&](ProductPreferences &preferences) { preferences.apiBase = row.apiBase; });
        EXPECT_EQ(session().errorMessage(), row.sentence);
        EXPECT_EQ(delegate().engineDriver(), engine);
        EXPECT_EQ(delegate().driverNamespace(), u"Local Library"_s);
    }
}

TEST_F(LibraryWiring, TheProviderFactoryRefusesWhatCannotTranscribe)
{
    const ApplicationDelegate::ProviderFactory factory = delegate().providerFactory(u"Local Library"_s);
    ProductPreferences hosted = session().preferences();
    hosted.mode = TranscriptionMode::hosted;
    EXPECT_EQ(thrownDescription([&] { factory(hosted); }), u"Sign in to use hosted transcription."_s);

    // No recognizer chosen and none in the application.
    ProductPreferences local = session().preferences();
    local.localExecutablePath.clear();
    const std::optional<QString> missing = thrownDescription([&] { factory(local); });
    ASSERT_NE(missing, std::nullopt);
    EXPECT_TRUE(missing->contains(u"runtime"_s)) << missing->toStdString();

    // Signed in: the hosted stream, with the credential sources of the capture's API base.
    session().setAccount(signedIn(u"acct-1"_s));
    hosted.apiBase = kAPIBase;
    EXPECT_NE(std::dynamic_pointer_cast<HostedStreamingProvider>(factory(hosted)), nullptr);
    EXPECT_EQ(launch.cloud->credentialBases, QStringList { kAPIBase });

    launch.delegate.reset();
    EXPECT_THROW(factory(local), CancellationError);
}

TEST_F(LibraryWiring, ACleanUpFromAWorkerThreadAfterALibrarySwitchIsDroppedWithItsTicket)
{
    endLaunchWork();
    const ApplicationDelegate::CleanUpHandler cleanUp = delegate().localCleanUpHandler(u"Local Library"_s);
    // The hosted Library's first refresh asks for a credential; refused, it ends at once.
    launch.cloud->answer(Operation::validCredential).error = std::make_exception_ptr(ProductError(u"Signed out."_s));
    session().setAccount(signedIn(u"acct-1"_s));
    change([](ProductPreferences &preferences) { preferences.mode = TranscriptionMode::hosted; });
    ASSERT_NE(delegate().driverNamespace(), u"Local Library"_s);
    ASSERT_TRUE(runUntil([&] {
        settle();
        return session().backgroundWork()->isIdle();
    }, std::chrono::seconds(10))) << "the switch's own work ends";

    std::thread worker([&] { cleanUp(u"capture-1"_s, u"Cleaned text."_s); });
    worker.join();
    EXPECT_FALSE(session().backgroundWork()->isIdle()) << "the ticket is held from the call on";
    settle();
    EXPECT_TRUE(session().backgroundWork()->isIdle());

    // With the delegate gone the posted work is dropped, and its ticket ends with it.
    std::thread late([&] { cleanUp(u"capture-2"_s, u"Cleaned text."_s); });
    late.join();
    const std::shared_ptr<ProductWorkTracker> tracker = session().backgroundWork();
    launch.delegate.reset();
    deliverPostedEvents();
    EXPECT_TRUE(tracker->isIdle());
}

}
