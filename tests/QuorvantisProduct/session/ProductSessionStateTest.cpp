// SPDX-License-Identifier: GPL-3.0-or-later
#include "SessionTestSupport.h"

#include <QuorvantisProduct/session/DurationText.h>

#include <tests/support/TemporaryHome.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {
const QString unreadable = u"Your settings could not be read. The existing file has been preserved."_s;

QByteArray tooManyRules()
{
    // The index makes each key different, from `org.example.app0` to `org.example.app64`, so that
    // the document really holds 65 rules and none replaces another. A comma goes before each entry
    // but the first.
    QByteArray rules;
    for (int index = 0; index < 65; ++index)
        rules += (index ? "," : "") + QByteArray("\"org.example.app") + QByteArray::number(index) + "\": \"commandEnter\"";
    return "{\"autoSubmitRules\": {" + rules + "}}";
}

struct PreferencesCase {
    const char *name;
    // Puts the preferences file (or what stands in its place) into the folder.
    std::function<void(const QString &folder)> prepare;
    // Decides just the error message. The session has default preferences in both cases, and the
    // file must be left as it was.
    bool readable;
};

void writeStateFile(const QString &path, const QByteArray &bytes)
{
    // `ASSERT_TRUE` leaves this helper and not the test that called it, and it needs a function
    // returning void. The file is closed, and so written out, when `file` goes out of scope.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The bytes at `path`, or of the folder or link standing there, as a comparable description.
QByteArray contentsAt(const QString &path)
{
    const QFileInfo info(path);
    // Links are looked at first, because the checks that follow would see through them and
    // describe the target instead.
    if (info.isSymLink())
        return "link to " + info.symLinkTarget().toUtf8();
    if (info.isDir())
        return "folder";
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("missing");
}
}

TEST(ProductSessionState, ReadsPreferencesThroughTheStoreAndKeepsAnUnreadableFile)
{
    const PreferencesCase cases[] = {
        {"empty document", [](const QString &folder) { writeStateFile(folder + u"/preferences.json"_s, "{}"); }, true},
        {"no file", [](const QString &) {}, true},
        {"not JSON", [](const QString &folder) { writeStateFile(folder + u"/preferences.json"_s, "minimize = yes"); }, false},
        {"a folder", [](const QString &folder) { QDir(folder).mkdir(u"preferences.json"_s); }, false},
        {"65 rules", [](const QString &folder) { writeStateFile(folder + u"/preferences.json"_s, tooManyRules()); }, false},
        {"past the cap",
         [](const QString &folder) {
             // Blanks between the braces keep this valid JSON, two bytes longer than the cap, so
             // its size alone is the reason to refuse it.
             writeStateFile(folder + u"/preferences.json"_s,
                 "{" + QByteArray(PreferencesStore::maximumDocumentBytes, ' ') + "}");
         },
         false},
        {"a link",
         [](const QString &folder) {
             // The target is a valid empty document, which would be readable if it stood there
             // itself. What is refused is the link.
             writeStateFile(folder + u"/elsewhere.json"_s, "{}");
             QFile::link(folder + u"/elsewhere.json"_s, folder + u"/preferences.json"_s);
         },
         false},
    };
    for (const PreferencesCase &preferencesCase : cases) {
        SCOPED_TRACE(preferencesCase.name);
        TemporaryHome home;
        preferencesCase.prepare(home.path());
        const QString path = home.filePath(u"preferences.json"_s);
        // Taken before the session exists, since the preferences are read while it is built. With
        // no file this is "missing", so the later comparison also shows that reading does not
        // create one.
        const QByteArray before = contentsAt(path);

        const SessionFixture fixture(std::make_shared<PreferencesStore>(home.path()));

        EXPECT_EQ(fixture.session->preferences(), ProductPreferences());
        EXPECT_EQ(fixture.session->errorMessage(), preferencesCase.readable ? std::nullopt : std::optional(unreadable));
        EXPECT_EQ(contentsAt(path), before);
    }
}

TEST(ProductSessionState, UsesAStoredDocumentAndNeedsNoStore)
{
    TemporaryHome home;
    writeStateFile(home.filePath(u"preferences.json"_s), R"({"minimizeOnStart": false, "completionSound": true})");
    const SessionFixture stored(std::make_shared<PreferencesStore>(home.path()));
    EXPECT_FALSE(stored.session->preferences().minimizeOnStart);
    EXPECT_TRUE(stored.session->preferences().completionSound);

    // Without a store the session falls back to default preferences, and it does not treat the
    // lack of one as a read error.
    const SessionFixture preview;
    EXPECT_EQ(preview.session->preferences(), ProductPreferences());
    EXPECT_EQ(preview.session->errorMessage(), std::nullopt);
}

TEST(ProductSessionState, StartsWithTheInitialValuesAndBindsTheDriver)
{
    const SessionFixture fixture;
    const ProductSession &session = *fixture.session;
    EXPECT_EQ(session.snapshot(), SessionSnapshot());
    EXPECT_TRUE(session.recordings().isEmpty());
    EXPECT_EQ(session.page(), ProductPage(ProductPage::recorder));
    EXPECT_EQ(session.settingsPage(), SettingsPage::general);
    EXPECT_TRUE(session.isSidebarVisible());
    EXPECT_FALSE(session.isCompact());
    EXPECT_EQ(session.account(), ProductAccount());
    EXPECT_EQ(session.hostedAccountRestoration(), HostedAccountRestoration(HostedAccountRestoration::idle));
    EXPECT_EQ(session.libraryRefresh(), LibraryRefreshStatus());
    EXPECT_EQ(session.libraryMutation(), LibraryMutationStatus());
    EXPECT_EQ(session.transcriptionRetry(), TranscriptionRetryStatus());
    EXPECT_EQ(session.playbackRate(), 1.0F);
    EXPECT_TRUE(session.backgroundWork()->isIdle());
    // The driver has a handler as soon as the session is built, so events sent by a test reach the
    // session without further setup.
    EXPECT_TRUE(bool(fixture.driver->onEvent()));
    EXPECT_EQ(session.accessibilitySetup()->status(), AccessibilitySetup::Status::unchecked);
    EXPECT_FALSE(session.launchAtLoginSetup()->isEnabled());
}

// Two signals with different timing: `changed` comes while the old value still stands, and the
// field's own signal carries the new one. A listener to `changed` that reads the session at once
// therefore sees the state before the assignment.
TEST(ProductSessionState, AnnouncesEveryAssignmentBeforeItTakesEffect)
{
    SessionFixture fixture;
    ProductSession &session = *fixture.session;
    QList<bool> visibleWhenAnnounced;
    QObject::connect(&session, &ProductSession::changed, [&] { visibleWhenAnnounced.append(session.isSidebarVisible()); });
    QList<bool> perField;
    QObject::connect(&session, &ProductSession::isSidebarVisibleChanged, [&](bool visible) { perField.append(visible); });

    // The sidebar is visible already, yet this assignment is announced too. Both entries of
    // `visibleWhenAnnounced` are `true`, because the second assignment has not taken effect when
    // it is announced.
    session.setIsSidebarVisible(true);
    session.setIsSidebarVisible(false);

    EXPECT_EQ(visibleWhenAnnounced, (QList<bool> {true, true}));
    EXPECT_EQ(perField, (QList<bool> {true, false}));
    EXPECT_FALSE(session.isSidebarVisible());
}

TEST(ProductSessionState, AnAccountTransitionMovesTheLibraryGenerationOnOncePerChange)
{
    SessionFixture fixture;
    ProductSession &session = *fixture.session;
    int announced = 0;
    QObject::connect(&session, &ProductSession::changed, [&] { ++announced; });

    session.setIsAccountTransitioning(true);
    // A repeated value is announced but leaves the generation at 1. Three assignments thus give
    // three announcements and a generation of 2, one step for each real change.
    session.setIsAccountTransitioning(true);
    EXPECT_EQ(session.libraryActionGeneration(), 1U);
    session.setIsAccountTransitioning(false);
    EXPECT_EQ(session.libraryActionGeneration(), 2U);
    EXPECT_EQ(announced, 3);
}

TEST(ProductSessionState, FindsTheSelectedRecordingOnlyInTheLibrary)
{
    SessionFixture fixture;
    ProductSession &session = *fixture.session;
    fixture.driver->sendEvent(DriverEvent::library({recordingItem(u"a"_s), recordingItem(u"b"_s)}));

    session.setPage(ProductPage::transcriptOf(u"b"_s));
    ASSERT_TRUE(session.selectedRecording());
    EXPECT_EQ(session.selectedRecording()->id, u"b"_s);
    // The page may name a recording that is no longer in the library. The lookup then gives
    // nothing, the same as on a page that names no recording.
    session.setPage(ProductPage::transcriptOf(u"gone"_s));
    EXPECT_EQ(session.selectedRecording(), std::nullopt);
    session.setPage(ProductPage::library);
    EXPECT_EQ(session.selectedRecording(), std::nullopt);
}

TEST(DurationText, FormatsMinutesBelowAnHourAndHoursFromThere)
{
    // Fractions are cut off, not rounded: 59.9 gives 00:59 and 3599.9 stays below the hour. From
    // 3600 on the hours lead without padding, so 36062 seconds read 10:01:02. Negative and
    // non-finite values give 00:00.
    const std::pair<double, const char *> cases[] = {
        {0, "00:00"},
        {59.9, "00:59"},
        {61, "01:01"},
        {3599.9, "59:59"},
        {3600, "1:00:00"},
        {36000 + 62, "10:01:02"},
        {-5, "00:00"},
        {std::nan(""), "00:00"},
        {std::numeric_limits<double>::infinity(), "00:00"},
    };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(durationText(seconds), QString::fromLatin1(text)) << seconds;
    // A finite value too large for the integer type must be limited before it is converted, as C++
    // leaves such a conversion undefined. The result is the text for half the largest `qint64`.
    EXPECT_EQ(durationText(1e300), durationText(double(std::numeric_limits<qint64>::max() / 2)));
}

// The wording keeps a paste that was only requested apart from one that was confirmed, so
// `attempted` must not read as "Pasted".
TEST(PasteDeliveryTitle, NamesEachState)
{
    EXPECT_EQ(title(PasteDelivery::attempted), u"Paste requested"_s);
    EXPECT_EQ(title(PasteDelivery::confirmed), u"Pasted"_s);
    EXPECT_EQ(title(PasteDelivery::failed), u"Failed"_s);
}
