// SPDX-License-Identifier: GPL-3.0-or-later
// The project store over projects.json: loading, the guarded changes and their locked writes, the
// values a capture takes from it, and the choice of a project for a capture.
#include "ProjectStoreFixture.h"

#include <QuorvantisLib/projects/ProjectStoreError.h>

#include <tests/support/FileModes.h>

namespace ProjectStoreTest {

// A missing document counts as the default settings and not as a failure, and with no projects to
// register the store is ready at once. The first change creates the folder, the document and the
// lock file.
TEST_F(ProjectStoreFile, WithoutADocumentTheFirstChangeCreatesItAndItsLock)
{
    ProjectStore store(document);
    EXPECT_EQ(store.settings(), ProjectSettings());
    EXPECT_TRUE(store.canMutateProjects());
    EXPECT_TRUE(store.isReadyForRecording());
    EXPECT_EQ(store.persistenceError(), std::nullopt);

    store.setActive(QStringLiteral("p1"));
    EXPECT_EQ(readDocument(), QByteArray(R"({"activeProjectId":"p1","globalSystemPrompt":"","postProcessingMode":"auto","projects":[]})"));
    // Document and lock can be read and written by their owner alone, and the folder can be
    // entered by the owner alone.
    EXPECT_EQ(fileMode(document), 0600);
    EXPECT_EQ(fileMode(document + QStringLiteral(".lock")), 0600);
    EXPECT_EQ(fileMode(folder), 0700);
    store.setActive(std::nullopt);
    EXPECT_TRUE(QFile::exists(document + QStringLiteral(".lock"))) << "the lock file is never removed";
}

// Loading has three outcomes: a failure that blocks changes, a document with projects that can be
// changed but is not ready for recording, and one without projects that is ready at once.
TEST_F(ProjectStoreFile, LoadingADocument)
{
    const QString loadFailure = QStringLiteral("Failed to load projects: ");
    // loads stands for whether changes are allowed afterwards. failureStart is only the beginning
    // of the message, since the rest may hold details of the parser.
    struct Case {
        const char *name;
        QByteArray bytes;
        bool loads;
        bool ready;
        QString failureStart;
    };
    const Case cases[] = {
        { "an empty file", QByteArray(), false, false, loadFailure + QStringLiteral("The data is not valid") },
        { "a project without a name", R"({"projects":[{"id":"a"}]})", false, false,
          loadFailure + QStringLiteral("The data is not valid: \"name\" is missing.") },
        { "projects", R"({"projects":[{"id":"a","name":"A"}],"activeProjectId":"a"})", true, false, QString() },
        { "no projects", R"({"globalSystemPrompt":"g"})", true, true, QString() },
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        writeDocument(testCase.bytes);
        ProjectStore store(document);
        EXPECT_EQ(store.canMutateProjects(), testCase.loads);
        EXPECT_EQ(store.isReadyForRecording(), testCase.ready);
        if (testCase.loads) {
            EXPECT_EQ(store.persistenceError(), std::nullopt);
            continue;
        }
        ASSERT_TRUE(store.persistenceError());
        EXPECT_TRUE(store.persistenceError()->startsWith(testCase.failureStart)) << store.persistenceError()->toStdString();
        // Copied before the message is cleared, because the refused changes below must still give
        // this text.
        const QString recorded = *store.persistenceError();
        // Clearing removes only the message shown to the user. The reason for the block is kept
        // apart from it, so changes stay refused and the unreadable bytes stay on disk.
        store.clearPersistenceError();
        EXPECT_EQ(store.persistenceError(), std::nullopt);
        EXPECT_EQ(failureOf([&] { store.setActive(QStringLiteral("x")); }), recorded) << "the block stays";
        EXPECT_EQ(failureOf([&] { store.removeProject(QStringLiteral("a")); }), recorded);
        EXPECT_EQ(readDocument(), testCase.bytes);
    }
}

// The stored mode and the mode in effect are separate: an unknown value counts as "auto" when it
// is used, yet a change to another field writes it back as it was.
TEST_F(ProjectStoreFile, AnUnknownModeIsWrittenBackUnchanged)
{
    writeDocument(R"({"postProcessingMode":"sometimes"})");
    ProjectStore store(document);
    EXPECT_EQ(store.effectivePostProcessingMode(), QStringLiteral("auto"));
    store.setActive(QStringLiteral("a"));
    EXPECT_TRUE(readDocument().contains(R"("postProcessingMode":"sometimes")"));

    // Modes that are known come back as themselves, so the fallback doesn't hide a real choice.
    for (const char *mode : { "off", "always", "auto" }) {
        ProjectSettings settings = store.settings();
        settings.postProcessingMode = QString::fromUtf8(mode);
        store.setSettings(settings);
        EXPECT_EQ(store.effectivePostProcessingMode(), QString::fromUtf8(mode));
    }
}

// Before it writes, the store compares the document on disk with what it last saw there. A
// difference refuses the change, leaves memory and disk alone and blocks the changes after it.
TEST_F(ProjectStoreFile, ADocumentChangedOnDiskBlocksTheNextChange)
{
    const QByteArray original = R"({"globalSystemPrompt":"","postProcessingMode":"auto","projects":[]})";
    struct Case {
        const char *name;
        std::optional<QByteArray> onDisk; // nothing: deleted
    };
    // The first case decodes to the same settings as the original and is refused all the same,
    // because the comparison is of bytes and not of content. A deleted document counts as changed
    // too.
    const Case cases[] = {
        { "the same content laid out differently", QByteArray("{ \"projects\": [] }") },
        { "other content", QByteArray(R"({"globalSystemPrompt":"theirs"})") },
        { "deleted", std::nullopt },
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        writeDocument(original);
        ProjectStore store(document);
        if (testCase.onDisk)
            writeDocument(*testCase.onDisk);
        else
            ASSERT_TRUE(QFile::remove(document));
        EXPECT_EQ(failureOf([&] { store.setActive(QStringLiteral("a")); }), changedOnDisk);
        // The refused change must not stay in memory, where it would look as if it had been saved.
        EXPECT_EQ(store.settings().activeProjectId, std::nullopt);
        EXPECT_EQ(store.persistenceError(), changedOnDisk);
        EXPECT_FALSE(store.canMutateProjects());
        EXPECT_EQ(readDocument(), testCase.onDisk.value_or(QByteArray("(none)"))) << "their bytes stay";
        // Putting the file back does not lift the block.
        writeDocument(original);
        // The bytes now match again, so this refusal can come only from the block that the store
        // remembers.
        EXPECT_EQ(failureOf([&] { store.setActive(QStringLiteral("a")); }), changedOnDisk);
    }
}

// Follows updates and removals through memory, the disk and the changed signal, including ids that
// no project has.
TEST_F(ProjectStoreFile, ChangesWriteThroughAndAnnounceEveryAssignment)
{
    // The id "a" appears twice on purpose, to tell the operations that act on the first match from
    // those that act on all matches.
    writeDocument(R"({"projects":[{"id":"a","name":"A"},{"id":"b","name":"B"},{"id":"a","name":"A twin"}],"activeProjectId":"a"})");
    ProjectStore store(document);
    const QByteArray loaded = readDocument();
    int changes = 0;
    QObject::connect(&store, &ProjectStore::changed, [&changes] { ++changes; });

    store.updateProject(project("z", "unknown"));
    EXPECT_EQ(readDocument(), loaded) << "an unknown id writes nothing";
    EXPECT_EQ(changes, 0);

    // The active project is the first with the active id, so "A" and not "A twin".
    EXPECT_EQ(store.activeProject(), project("a", "A"));
    store.updateProject(project("a", "Renamed"));
    EXPECT_EQ(store.settings().projects[0].name, QStringLiteral("Renamed"));
    EXPECT_EQ(store.settings().projects[2].name, QStringLiteral("A twin")) << "only the first of an id";
    // An update may announce more than one assignment, so the test asks only for at least one
    // signal.
    EXPECT_GE(changes, 1);

    // Removal takes out both projects with the id "a", where the update changed only the first.
    // The active id goes with them, as it would otherwise point at nothing.
    store.removeProject(QStringLiteral("a"));
    EXPECT_EQ(store.settings().projects, QList<RecProject> { project("b", "B") });
    EXPECT_EQ(store.settings().activeProjectId, std::nullopt);
    EXPECT_EQ(ProjectSettings::decode(readDocument()), store.settings());

    const QByteArray before = readDocument();
    // The document is deleted and created anew with the same bytes, so a check that relied on the
    // file's identity or time would refuse the next change.
    QFile::remove(document);
    writeDocument(before);
    // Same bytes as written: the comparison passes, and an unknown id still writes.
    store.removeProject(QStringLiteral("nothing"));
    EXPECT_EQ(readDocument(), before);

    changes = 0;
    ProjectSettings equal = store.settings();
    store.setSettings(equal);
    EXPECT_EQ(changes, 1) << "an equal value is announced too";
}

// Shows the difference between a change made through the store, which is undone when its write
// fails, and settings assigned directly, which stay until a later save succeeds.
TEST_F(ProjectStoreFile, AFailedWriteRestoresTheSettingsOfTheChange)
{
    // The loader sees no document, as at load, while a non-empty folder stands where it goes.
    ProjectStore store(document, [](const QString &) { return std::optional<QByteArray>(); });
    // The folder has an entry inside, so the written document can't replace it.
    ASSERT_TRUE(QDir().mkpath(document + QStringLiteral("/inside")));

    const QString failure = failureOf([&] { store.setActive(QStringLiteral("p1")); });
    EXPECT_NE(failure, QStringLiteral("no failure"));
    EXPECT_EQ(store.settings().activeProjectId, std::nullopt);
    ASSERT_TRUE(store.persistenceError());
    EXPECT_TRUE(store.persistenceError()->startsWith(QStringLiteral("Failed to save projects: ")));
    EXPECT_TRUE(store.canMutateProjects()) << "a failed write is no block";

    // Assigned directly, the settings stay when the save fails.
    ProjectSettings assigned = store.settings();
    assigned.globalSystemPrompt = QStringLiteral("kept");
    // The assignment itself doesn't fail although nothing can be written here; the failure comes
    // only from save().
    store.setSettings(assigned);
    EXPECT_NE(failureOf([&] { store.save(); }), QStringLiteral("no failure"));
    EXPECT_EQ(store.settings().globalSystemPrompt, QStringLiteral("kept"));

    ASSERT_TRUE(QDir(document).removeRecursively());
    // With the obstacle gone the same store saves again, and the success also clears the message
    // of the failed attempt.
    store.save();
    EXPECT_EQ(store.persistenceError(), std::nullopt);
}

// Checks the prompt and the canonical project id that a recording uses, first on a store that is
// not ready and then on a ready one with the same settings.
TEST_F(ProjectStoreFile, ValuesACaptureTakes)
{
    writeDocument(R"({"globalSystemPrompt":"  Be brief. \n","projects":[
        {"id":"a","name":"A","systemPrompt":"\n Use metric units. ","canonicalStoreId":"  "},
        {"id":"b","name":"B","canonicalStoreId":" store-b "},
        {"id":"c","name":"C","systemPrompt":"   "}],"activeProjectId":"a"})");
    ProjectStore notReady(document);
    ASSERT_FALSE(notReady.isReadyForRecording());
    // Each prompt is trimmed by itself, and the two are joined by one blank line with the global
    // one first.
    EXPECT_EQ(notReady.effectiveSystemPrompt(), QStringLiteral("Be brief.\n\nUse metric units."));
    EXPECT_EQ(notReady.activeCanonicalProjectIdForRecording(), std::nullopt) << "a canonical id of spaces is none";

    // There is no document at this path, so the store starts without projects and is therefore
    // ready.
    ProjectStore ready(home.filePath(QStringLiteral("elsewhere/projects.json")));
    ASSERT_TRUE(ready.isReadyForRecording());
    // Assigning settings doesn't take the readiness away, even though they contain projects. That
    // gives a ready store with data the other one holds while not ready.
    ready.setSettings(notReady.settings());
    // Project "a" has a canonical id of spaces only, so the project's own id is used; the store
    // that is not ready gave nothing for the same settings.
    EXPECT_EQ(ready.activeCanonicalProjectIdForRecording(), QStringLiteral("a"));

    struct Case {
        std::optional<QString> active;
        QString global;
        QString prompt;
        std::optional<QString> canonical;
    };
    // The id " store-b " is trimmed to "store-b", and "c" has no canonical id and falls back to
    // its own. A blank prompt adds neither text nor a separator: " " with the prompt of "a" gives
    // just "Use metric units.". Without an active project, or with an unknown one, only the global
    // prompt remains.
    const Case cases[] = {
        { QStringLiteral("b"), QStringLiteral("  Be brief. \n"), QStringLiteral("Be brief."), QStringLiteral("store-b") },
        { QStringLiteral("c"), QString(), QString(), QStringLiteral("c") },
        { QStringLiteral("a"), QStringLiteral(" "), QStringLiteral("Use metric units."), QStringLiteral("a") },
        { std::nullopt, QStringLiteral(" Be brief."), QStringLiteral("Be brief."), std::nullopt },
        { QStringLiteral("gone"), QStringLiteral("g"), QStringLiteral("g"), std::nullopt },
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.active.value_or(QStringLiteral("(none)")).toStdString());
        // Starts from the loaded settings each time, so a case differs from the others only in the
        // active id and the global prompt.
        ProjectSettings settings = notReady.settings();
        settings.activeProjectId = testCase.active;
        settings.globalSystemPrompt = testCase.global;
        ready.setSettings(settings);
        EXPECT_EQ(ready.effectiveSystemPrompt(), testCase.prompt);
        EXPECT_EQ(ready.activeCanonicalProjectIdForRecording(), testCase.canonical);
    }
}

// Matching takes the list as an argument and needs no store. A bundle id is looked for in all the
// projects before a title is tried, so the order of the list decides only between matches of the
// same kind.
TEST(ProjectStoreMatching, TheProjectForACapture)
{
    // The trailing slash must not make the last folder empty: the part compared with the title is
    // "Quarterly-Report".
    RecProject notes = project("n", "Team Notes", QStringLiteral("/home/u/work/Quarterly-Report/"));
    RecProject editor = project("e", "Editor");
    editor.appBundleIds = QStringList { QStringLiteral("org.example.Editor") };
    // Stands first in the list with an empty name and an empty path. An empty text is contained in
    // any title, so without being skipped this project would win the title cases below.
    const RecProject unnamed = project("u", "", QStringLiteral(""));
    const QList<RecProject> projects { unnamed, notes, editor };
    // An absent title or bundle id means that it is not known for the capture; matched is the id
    // of the expected project, or nothing.
    struct Case {
        const char *name;
        std::optional<QString> title;
        std::optional<QString> bundleId;
        std::optional<QString> matched;
    };
    const Case cases[] = {
        { "name in other letter case", QStringLiteral("TEAM NOTES – draft"), std::nullopt, QStringLiteral("n") },
        { "name with hyphens for spaces", QStringLiteral("team-notes.md"), std::nullopt, QStringLiteral("n") },
        { "last folder of the path", QStringLiteral("quarterly-report — Files"), std::nullopt, QStringLiteral("n") },
        { "a later project's bundle beats an earlier name", QStringLiteral("Team Notes"),
          QStringLiteral("org.example.Editor"), QStringLiteral("e") },
        { "bundle identifiers are case-sensitive", QStringLiteral("untitled"), QStringLiteral("org.example.editor"),
          std::nullopt },
        { "the name of a later project", QStringLiteral("Editor settings"), QStringLiteral("org.other"), QStringLiteral("e") },
        { "nothing fits", QStringLiteral("Terminal"), std::nullopt, std::nullopt },
        { "no title", std::nullopt, std::nullopt, std::nullopt },
        { "an empty title", QString(), std::nullopt, std::nullopt },
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const std::optional<RecProject> matched = ProjectStore::matchProject(testCase.title, testCase.bundleId, projects);
        // Compares ids only, which are distinct in this list, and turns a missing match into an
        // empty value so that both sides have the same type.
        EXPECT_EQ(matched ? std::optional<QString>(matched->id) : std::nullopt, testCase.matched);
    }
}
}
