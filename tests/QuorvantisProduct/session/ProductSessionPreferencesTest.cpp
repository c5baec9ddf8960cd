// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingSessionSupport.h"

#include <QuorvantisProduct/model/APIBase.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <QuorvantisFoundation/FileError.h>

#include <tests/support/HeldBackgroundWrites.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {
using Member = FakeSessionDriver::Member;

// This and the three sentences below are compared word for word with what the session reports, so
// a new wording there has to be repeated here.
const QString notIdle = u"Finish recording, retry transcription or the account change before applying new preferences."_s;
const QString badRules = u"Choose up to 64 applications with valid bundle identifiers for auto-submit."_s;
const QString badHostedChoice = u"Choose a valid hosted provider and transcription model."_s;
const QString unsavedTranscript =
    u"An unsaved transcript is still held here. Resolve it before changing accounts or transcription mode."_s;

// The sentence applyPreferences() refused `preferences` with, or none when it applied them.
std::optional<QString> applying(ProductSession &session, const ProductPreferences &preferences)
{
    try {
        // Runs the event loop until the change was saved or refused. Only a UserFacingError
        // becomes a sentence; another exception leaves this helper and fails the test.
        waitForTask(session.applyPreferences(preferences));
    } catch (const UserFacingError &error) {
        return error.description();
    }
    return std::nullopt;
}

// Takes the expected sentence from the parser itself, so the tests need not repeat its wording.
// Text that does parse gives an empty string, so this is of use only with a base that is refused.
QString apiBaseError(const QString &text)
{
    try {
        static_cast<void>(APIBase(text));
    } catch (const UserFacingError &error) {
        return error.description();
    }
    return {};
}

// A file that is missing or cannot be opened reads as empty, so a test that removed the file can
// take any content as proof that it was written again.
QByteArray fileContents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A preferences file that is not the defaults.
struct StoredPreferences {
    // The language differs from that of a default ProductPreferences, so a document built from the
    // defaults never equals the stored one.
    TemporaryPreferences stored {[](ProductPreferences &preferences) { preferences.language = u"en"_s; }};
};

// A session over a preferences file, counting its announcements.
struct PreferencesFixture : StoredPreferences, RecordingFixture {
    // Bases are constructed in the order they are listed. `stored` therefore exists before
    // RecordingFixture is given its store, and is destroyed after it.
    PreferencesFixture()
        : RecordingFixture(stored.store())
    {
        QObject::connect(session.get(), &ProductSession::changed, [this] { ++announced; });
    }

    // The raw bytes, not the parsed document, so that a refused change can be shown to have left
    // the file as it was.
    QByteArray file() const { return fileContents(stored.store()->filePath()); }

    int announced = 0;
};

// Makes `count` valid rules with the keys org.example.app00, org.example.app01 and so on. A given
// `key` comes on top, so withRules(1, key) holds two rules, far below the limit of 64, and only
// the key can be the reason for a refusal.
ProductPreferences withRules(int count, const QString &key = {})
{
    ProductPreferences preferences;
    for (int index = 0; index < count; ++index)
        preferences.autoSubmitRules.insert(u"org.example.app%1"_s.arg(index, 2, 10, QChar(u'0')), ProductSubmitKey::enter);
    if (!key.isEmpty())
        preferences.autoSubmitRules.insert(key, ProductSubmitKey::enter);
    return preferences;
}
}

TEST(ProductSessionPreferences, AppliesAnEqualDocumentWholeAndCancelsNothing)
{
    PreferencesFixture fixture;
    ProductPreferences same = fixture.session->preferences();
    fixture.driver->unsavedRecordings = true; // not consulted: the context stays
    // With the file gone, any content found afterwards proves that an equal document is still
    // written out and not skipped.
    QFile::remove(fixture.stored.store()->filePath());
    const quint64 control = fixture.session->recordingControlGeneration();
    const quint64 library = fixture.session->libraryActionGeneration();

    EXPECT_EQ(applying(*fixture.session, same), std::nullopt);

    EXPECT_FALSE(fixture.file().isEmpty());
    EXPECT_GE(fixture.announced, 1);
    // The equal document is also handed on, exactly once.
    EXPECT_EQ(fixture.preferencesChanges, QList<ProductPreferences> {same});
    // Unchanged generations and no cancellation show that work under way in the same context goes
    // on.
    EXPECT_EQ(fixture.session->recordingControlGeneration(), control);
    EXPECT_EQ(fixture.session->libraryActionGeneration(), library);
    EXPECT_EQ(fixture.driver->backgroundWorkCancellations, 0);
}

TEST(ProductSessionPreferences, AnAPIBaseWrittenDifferentlyIsTheSameContext)
{
    PreferencesFixture fixture;
    ProductPreferences slashed = fixture.session->preferences();
    slashed.apiBase = u"https://api.example.com/v1"_s;
    // Sets the document directly, without the checks and the save of applyPreferences(), to give
    // the test its starting point.
    fixture.session->setPreferences(slashed);
    fixture.session->setAccount(signedInAccount()); // bound to the new base
    // A context change would be refused while recordings are unsaved, so the change going through
    // below already shows that the context is the same.
    fixture.driver->unsavedRecordings = true;
    const quint64 control = fixture.session->recordingControlGeneration();
    const quint64 library = fixture.session->libraryActionGeneration();

    // Only the case of the host and the trailing slash differ; the bases are compared as parsed,
    // not as text.
    slashed.apiBase = u"https://API.example.com/v1/"_s;
    EXPECT_EQ(applying(*fixture.session, slashed), std::nullopt);

    // The text is kept as the user wrote it, although it counts as the same base.
    EXPECT_EQ(fixture.session->preferences().apiBase, u"https://API.example.com/v1/"_s);
    EXPECT_EQ(fixture.session->recordingControlGeneration(), control);
    EXPECT_EQ(fixture.session->libraryActionGeneration(), library);
    EXPECT_EQ(fixture.driver->backgroundWorkCancellations, 0);
    // The account was bound to the base in its first spelling and is still accepted under the
    // second.
    EXPECT_TRUE(fixture.session->hasRecordingAccount());
}

TEST(ProductSessionPreferences, AContextChangeWithUnsavedWorkChangesNeitherFileNorValue)
{
    PreferencesFixture fixture;
    const QByteArray before = fixture.file();
    const ProductPreferences current = fixture.session->preferences();
    ProductPreferences hosted = current;
    hosted.mode = TranscriptionMode::hosted;
    // The other mode makes this a context change, and the unsaved recordings forbid one.
    fixture.driver->unsavedRecordings = true;

    EXPECT_EQ(applying(*fixture.session, hosted), unsavedTranscript);

    // The refusal comes before anything is written, so the file, the published value and the list
    // of handed-on documents all stay as they were.
    EXPECT_EQ(fixture.file(), before);
    EXPECT_EQ(fixture.session->preferences(), current);
    EXPECT_TRUE(fixture.preferencesChanges.isEmpty());
}

TEST(ProductSessionPreferences, AContextChangeCutsOffTheOldContext)
{
    PreferencesFixture fixture;
    const quint64 control = fixture.session->recordingControlGeneration();
    const quint64 library = fixture.session->libraryActionGeneration();
    ProductPreferences hosted = fixture.session->preferences();
    hosted.mode = TranscriptionMode::hosted;

    EXPECT_EQ(applying(*fixture.session, hosted), std::nullopt);

    // One step each, no more: an answer that carries the old number can be told from one of the
    // new context.
    EXPECT_EQ(fixture.session->recordingControlGeneration(), control + 1);
    EXPECT_EQ(fixture.session->libraryActionGeneration(), library + 1);
    EXPECT_EQ(fixture.driver->backgroundWorkCancellations, 1);
    // Read back through the store, so the change is known to have reached the file and not only
    // the session.
    EXPECT_EQ(fixture.stored.store()->load(), hosted);
    EXPECT_EQ(fixture.preferencesChanges, QList<ProductPreferences> {hosted});
}

TEST(ProductSessionPreferences, ChecksTheAutoSubmitRulesAndTheHostedChoice)
{
    struct Case {
        const char *name;
        ProductPreferences preferences;
        std::optional<QString> refusal;
    };
    // An absent value and an empty string are different here: std::nullopt means no choice was
    // made and is accepted, QString() is a choice that is not valid.
    const auto hostedChoice = [](std::optional<QString> provider, std::optional<QString> model) {
        ProductPreferences preferences;
        preferences.hostedProvider = std::move(provider);
        preferences.hostedModel = std::move(model);
        return preferences;
    };
    // The long values sit on both sides of each limit: one letter and 254 more make a key of 255
    // that passes, one and 255 more make 256 that does not. A regular expression closed with $
    // also matches before a final line feed, which the line feed rows would expose.
    const Case cases[] = {
        {"64 rules", withRules(64), std::nullopt},
        {"65 rules", withRules(65), badRules},
        {"a key of 255 bytes", withRules(1, u"a"_s + QString(254, u'b')), std::nullopt},
        {"a key of 256 bytes", withRules(1, u"a"_s + QString(255, u'b')), badRules},
        {"a key starting with a full stop", withRules(1, u".org.example"_s), badRules},
        {"a key starting with a hyphen", withRules(1, u"-org.example"_s), badRules},
        {"a key ending in a line feed", withRules(1, u"org.example\n"_s), badRules},
        {"no provider or model", hostedChoice(std::nullopt, std::nullopt), std::nullopt},
        {"an empty provider", hostedChoice(QString(), std::nullopt), badHostedChoice},
        {"a provider of 64 characters", hostedChoice(u"p"_s + QString(63, u'x'), std::nullopt), std::nullopt},
        {"a provider of 65 characters", hostedChoice(u"p"_s + QString(64, u'x'), std::nullopt), badHostedChoice},
        {"a provider ending in a line feed", hostedChoice(u"openai\n"_s, std::nullopt), badHostedChoice},
        {"a model of 100 characters", hostedChoice(std::nullopt, u"M"_s + QString(99, u'.')), std::nullopt},
        {"a model of 101 characters", hostedChoice(std::nullopt, u"M"_s + QString(100, u'.')), badHostedChoice},
        {"an empty model", hostedChoice(u"openai"_s, QString()), badHostedChoice},
    };
    for (const Case &check : cases) {
        SCOPED_TRACE(check.name);
        // A new fixture for each row, so that an accepted document is not the starting point of
        // the next check.
        PreferencesFixture fixture;
        const QByteArray before = fixture.file();

        EXPECT_EQ(applying(*fixture.session, check.preferences), check.refusal);

        // The rows are built from default preferences and so differ from the stored document. The
        // two are equal afterwards exactly when the change was applied.
        EXPECT_EQ(fixture.session->preferences() == check.preferences, !check.refusal);
        if (check.refusal) {
            EXPECT_EQ(fixture.file(), before);
        }
    }
}

TEST(ProductSessionPreferences, AppliesOnlyWhileIdle)
{
    struct Case {
        const char *name;
        std::function<void(PreferencesFixture &)> prepare;
        bool accepted;
    };
    // A failed recording counts as idle, since nothing is running any more. The other states
    // refuse with the same sentence.
    const Case cases[] = {
        {"failed", [](PreferencesFixture &fixture) { fixture.driver->sendEvent(snapshotIn(RecordingPhase::failed)); }, true},
        {"recording", [](PreferencesFixture &fixture) { fixture.driver->sendEvent(snapshotIn(RecordingPhase::recording)); },
         false},
        {"starting", [](PreferencesFixture &fixture) { fixture.driver->sendEvent(snapshotIn(RecordingPhase::starting)); },
         false},
        {"account transition", [](PreferencesFixture &fixture) { fixture.session->setIsAccountTransitioning(true); }, false},
        {"preparing to quit", [](PreferencesFixture &fixture) { fixture.session->beginApplicationTermination(); }, false},
    };
    for (const Case &state : cases) {
        SCOPED_TRACE(state.name);
        PreferencesFixture fixture;
        state.prepare(fixture);
        ProductPreferences changed = fixture.session->preferences();
        // Flipping the value makes the document differ whatever the stored setting is, so the
        // comparison at the end is not true from the start.
        changed.completionSound = !changed.completionSound;

        EXPECT_EQ(applying(*fixture.session, changed), state.accepted ? std::nullopt : std::optional(notIdle));
        EXPECT_EQ(fixture.session->preferences() == changed, state.accepted);
    }
}

TEST(ProductSessionPreferences, AStoredAPIBaseThatDoesNotParseRefusesEveryChange)
{
    PreferencesFixture fixture;
    ProductPreferences broken = fixture.session->preferences();
    broken.apiBase = u"ftp://files.example.com"_s;
    // The direct setter does not parse the base, which is how a document that cannot be applied
    // gets into the session.
    fixture.session->setPreferences(broken);
    ProductPreferences valid = broken;
    valid.apiBase = ProductPreferences::defaultAPIBase();

    // Even the change that would repair the base is refused, and the sentence is that of the
    // stored base: the old context has to be parsed before it can be compared with the new one.
    EXPECT_EQ(applying(*fixture.session, valid), apiBaseError(broken.apiBase));
    EXPECT_EQ(applying(*fixture.session, broken), apiBaseError(broken.apiBase));
    EXPECT_EQ(fixture.session->preferences(), broken);
}

TEST(ProductSessionPreferences, WithoutAStoreAChangeIsPublishedAndHandedOn)
{
    // A plain RecordingFixture is given no preferences store, so there is no file to wait for.
    RecordingFixture fixture;
    ProductPreferences changed = fixture.session->preferences();
    changed.language = u"de"_s;

    EXPECT_EQ(applying(*fixture.session, changed), std::nullopt);

    EXPECT_EQ(fixture.session->preferences(), changed);
    EXPECT_EQ(fixture.preferencesChanges, QList<ProductPreferences> {changed});
}

TEST(ProductSessionPreferences, ADirectWriteOfAnotherModeRederivesTheContextOnly)
{
    PreferencesFixture fixture;
    const QByteArray before = fixture.file();
    QStringList catalogLoads;
    // Notes each base it is asked for and then fails, so no catalog ever arrives. The unreachable
    // co_return is what makes the lambda a coroutine and puts the error into its task.
    fixture.session->hostedProviders().setLoader([&catalogLoads](QString apiBase) -> QCoro::Task<HostedProviderCatalog> {
        catalogLoads.append(apiBase);
        throw ProductError(u"offline"_s);
        co_return HostedProviderCatalog();
    });
    const quint64 usageGeneration = fixture.session->accountUsage().generation();
    const quint64 library = fixture.session->libraryActionGeneration();
    // Begun before the write, so that the new context can be seen to end it. It also shows that
    // the direct setter does not ask for an idle session, as applyPreferences() does.
    fixture.session->setIsAccountTransitioning(true);
    ProductPreferences hosted = fixture.session->preferences();
    hosted.mode = TranscriptionMode::hosted;

    fixture.session->setPreferences(hosted);

    EXPECT_EQ(fixture.session->preferences(), hosted);
    EXPECT_FALSE(fixture.session->isAccountTransitioning());
    // Once for the transition's start, once for the new context, once for the transition's end.
    EXPECT_EQ(fixture.session->libraryActionGeneration(), library + 3);
    // The load is started by the new context but may reach the loader only once the event loop
    // runs.
    EXPECT_TRUE(runUntil([&catalogLoads] { return !catalogLoads.isEmpty(); }));
    // The loader is given the parsed base in its absolute form, not the text from the preferences.
    EXPECT_EQ(catalogLoads, QStringList {APIBase(hosted.apiBase).absoluteString()});
    EXPECT_NE(fixture.session->accountUsage().generation(), usageGeneration);
    // A direct write is neither saved nor handed on; both are left to the caller.
    EXPECT_EQ(fixture.file(), before);
    EXPECT_TRUE(fixture.preferencesChanges.isEmpty());

    // Another field alone re-derives nothing.
    const quint64 afterwards = fixture.session->libraryActionGeneration();
    // The mode and the base stay the same, so the context does too.
    hosted.language = u"fr"_s;
    fixture.session->setPreferences(hosted);
    EXPECT_EQ(fixture.session->libraryActionGeneration(), afterwards);
    EXPECT_EQ(catalogLoads.size(), 1);
}

TEST(ProductSessionPreferences, UpdateAndSaveShowTheirFailures)
{
    PreferencesFixture fixture;
    // An empty provider is refused by the checks before any save starts, so the error is there as
    // soon as the call returns.
    fixture.session->updatePreferences([](ProductPreferences &preferences) { preferences.hostedProvider = QString(); });
    EXPECT_EQ(fixture.session->errorMessage(), badHostedChoice);

    // Cleared so that the next check sees only what the valid change reports.
    fixture.session->setErrorMessage(std::nullopt);
    fixture.session->updatePreferences([](ProductPreferences &preferences) { preferences.language = u"it"_s; });
    // A valid change is saved in the background, and the new language is published once that has
    // ended.
    ASSERT_TRUE(runUntil([&fixture] { return fixture.session->preferences().language == u"it"_s; }));
    EXPECT_EQ(fixture.session->errorMessage(), std::nullopt);
    EXPECT_EQ(fixture.stored.store()->load().language, u"it"_s);

    // Removed so that the document loaded below can only come from the save.
    QFile::remove(fixture.stored.store()->filePath());
    fixture.preferencesChanges.clear();
    fixture.session->savePreferences();
    // Read without running the event loop, so savePreferences() has to have written the file
    // before it returns.
    EXPECT_EQ(fixture.stored.store()->load(), fixture.session->preferences());
    EXPECT_EQ(fixture.preferencesChanges.size(), 1);

    ProductPreferences broken = fixture.session->preferences();
    // savePreferences() checks the current document as well: a base that does not parse is
    // reported and nothing is handed on, so the count stays at 1.
    broken.apiBase = u"not a base"_s;
    fixture.session->setPreferences(broken);
    fixture.session->savePreferences();
    EXPECT_EQ(fixture.session->errorMessage(), apiBaseError(broken.apiBase));
    EXPECT_EQ(fixture.preferencesChanges.size(), 1);

    ASSERT_TRUE(fixture.session->beginApplicationTermination());
    fixture.session->savePreferences();
    // The document still has its broken base, yet the sentence is about quitting, so that check
    // comes before the one of the base.
    EXPECT_EQ(fixture.session->errorMessage(),
        u"Finish recording and wait for current work to complete before updating or quitting."_s);
}

// Changes asked one after another while the first is still being saved: each is published only
// once saved, the second builds on the first, and the file ends with the last.
TEST(ProductSessionPreferences, SuccessiveChangesAreSavedAndPublishedInTheOrderAsked)
{
    PreferencesFixture fixture;
    ProductSession &session = *fixture.session;
    const ProductPreferences before = session.preferences();
    ProductPreferences first = before;
    first.language = u"de"_s;
    ProductPreferences both = first;
    both.autoPaste = !before.autoPaste;

    // A QCoro task starts running when it is made, so this change is already under way when the
    // next one is asked.
    QCoro::Task<void> applyingFirst = session.applyPreferences(first);
    // The function is given the document last asked for, not the published one. That already holds
    // "de", so the result is `both` and the language is not lost.
    session.updatePreferences([](ProductPreferences &preferences) { preferences.autoPaste = !preferences.autoPaste; });
    // Nothing was saved yet, so the published document is still the old one, while the requested
    // one already holds both changes.
    EXPECT_EQ(session.preferences(), before);
    EXPECT_EQ(session.requestedPreferences(), both);

    waitForTask(std::move(applyingFirst));
    ASSERT_TRUE(runUntil([&session, &both] { return session.preferences() == both; }));
    // The inner parentheses keep the macro from taking the comma between the braces as the start
    // of another argument.
    EXPECT_EQ(fixture.preferencesChanges, (QList<ProductPreferences> {first, both}));
    EXPECT_EQ(fixture.stored.store()->load(), both);
    EXPECT_EQ(session.requestedPreferences(), both);
    EXPECT_EQ(session.errorMessage(), std::nullopt);
}

// A save the state folder refuses ends the change with the store's error, shown by
// updatePreferences(); nothing is published and the next change builds on the published document.
TEST(ProductSessionPreferences, AFailedSaveIsAnsweredWithItsErrorAndPublishesNothing)
{
    PreferencesFixture fixture;
    ProductSession &session = *fixture.session;
    const ProductPreferences before = session.preferences();
    const QString path = fixture.stored.store()->filePath();
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkdir(path)); // the new document cannot take the folder's place
    ProductPreferences changed = before;
    changed.language = u"de"_s;

    // The task is kept to be awaited in the next line. The helper of the same name, hidden here by
    // the variable, would not do: it returns sentences, and the test asks for the type of the
    // error.
    QCoro::Task<void> applying = session.applyPreferences(changed);
    EXPECT_THROW(waitForTask(std::move(applying)), FileError);
    EXPECT_EQ(session.preferences(), before);
    // The failed change is also dropped from the requested document. Otherwise the next change
    // would bring its "de" along.
    EXPECT_EQ(session.requestedPreferences(), before);
    EXPECT_TRUE(fixture.preferencesChanges.isEmpty());

    session.updatePreferences([](ProductPreferences &preferences) { preferences.language = u"fr"_s; });
    // The change passed the checks, so there is no error until the background save has failed; the
    // wait that follows is for that.
    EXPECT_EQ(session.errorMessage(), std::nullopt);
    ASSERT_TRUE(runUntil([&session] { return session.errorMessage().has_value(); }));
    // The sentence has to name the path, so that the user can see which file could not be written.
    EXPECT_TRUE(session.errorMessage()->contains(path)) << session.errorMessage()->toStdString();
    EXPECT_EQ(session.preferences(), before);
    EXPECT_TRUE(fixture.preferencesChanges.isEmpty());
}

// A change asked while an earlier one is still being saved holds the earlier one's members too.
// When the earlier save fails, its caller is answered with the error, and the later change is
// saved and published with its own members only.
TEST(ProductSessionPreferences, AChangeAskedBehindASaveThatFailsKeepsOnlyItsOwnMembers)
{
    PreferencesFixture fixture;
    ProductSession &session = *fixture.session;
    const ProductPreferences before = session.preferences();
    const QString path = fixture.stored.store()->filePath();
    ProductPreferences first = before;
    first.language = u"de"_s;
    // Built from `before`, not from `first`: once the save of "de" has failed, only the flipped
    // autoPaste may remain and the language has to be "en" again.
    ProductPreferences second = before;
    second.autoPaste = !before.autoPaste;

    // Holds the queue back, so that both changes are asked and the folder is in place before the
    // first save touches the disk.
    HeldBackgroundWrites held;
    QCoro::Task<void> applyingFirst = session.applyPreferences(first);
    session.updatePreferences([](ProductPreferences &preferences) { preferences.autoPaste = !preferences.autoPaste; });
    // The first save finds a folder in its file's place; the queue's next work clears it.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkdir(path));
    // Queued behind the first save, which therefore still meets the folder. The save of the second
    // change has to come after this work, or it would fail in the same way. The folder is empty,
    // as rmdir() requires.
    backgroundWrites().dispatch([path] { QDir().rmdir(path); });
    held.release();

    EXPECT_THROW(waitForTask(std::move(applyingFirst)), FileError);
    // The later change is saved although the one it was built on failed; the session's error is
    // printed if it never gets published.
    ASSERT_TRUE(runUntil([&session, &second] { return session.preferences() == second; }))
        << session.errorMessage().value_or(QString()).toStdString();
    // Only the second document is handed on. Neither `first` nor one with both changes ever
    // appears.
    EXPECT_EQ(fixture.preferencesChanges, QList<ProductPreferences> {second});
    EXPECT_EQ(fixture.stored.store()->load(), second);
    EXPECT_EQ(session.requestedPreferences(), second);
    // The failure belongs to the caller of applyPreferences(), who got it as an exception. The
    // change made through updatePreferences() succeeded, so the user is shown no error.
    EXPECT_EQ(session.errorMessage(), std::nullopt);
}
