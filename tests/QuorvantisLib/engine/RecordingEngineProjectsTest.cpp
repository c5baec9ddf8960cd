// SPDX-License-Identifier: GPL-3.0-or-later
// The standalone engine's projects: the clean-up prompt and mode a capture takes, the project its
// window chooses, and the project fields of its start context.
#include "RecordingEngineFixture.h"

#include <QDir>

#include <future>

namespace RecordingEngineProjectsTest {

// Checks which clean-up prompt, mode and project a standalone engine's capture ends up with, using
// project stores on disk in the temporary home. A window title fed through the fake desktop can
// switch the active project while the start context resolves; the tests then compare that context
// with the store and, in one case, with the saved file. Stores and title lookups have to be in
// place before the capture they concern starts. The last test runs a provider engine, which takes
// nothing from the store it is given.
const QByteArray kProjectsDocument = R"({"globalSystemPrompt":" Be brief. ","postProcessingMode":"always","projects":[)"
                                     R"({"id":"a","name":"Alpha","systemPrompt":"alpha prompt"},)"
                                     R"({"id":"b","name":"Beta Notes","canonicalStoreId":"c-b"}],"activeProjectId":"a"})";

// A standalone engine with an editor in front, and a project store with the projects Alpha (active)
// and "Beta Notes".
class RecordingEngineProjects : public RecordingEngineTest {
protected:
    RecordingEngineProjects()
    {
        // engine() reads the provider once, when it builds the engine on first use, so it has to
        // be cleared before any test body runs.
        provider = nullptr;
        frontmost = FrontmostAppSnapshot { 4242, QStringLiteral("org.example.editor"), std::nullopt };
        writeProjects(kProjectsDocument);
    }

    // Truncate drops the earlier document, and the QFile flushes and closes as it goes out of
    // scope, so a store opened afterwards reads the new bytes. ASSERT_TRUE needs a function that
    // returns void, which this helper gives the constructor.
    void writeProjects(const QByteArray &bytes) const
    {
        ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("projects"))));
        QFile file(projectsPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // Starts a capture and gives its start context.
    RecordingStartResolvedContext startedContext()
    {
        // The title is given for pid 4242 alone, the one the constructor put in front, so a
        // project found by title shows that the engine asked about that application.
        engine().operations().focusedWindowTitleLookup = [](qint32 pid) {
            return pid == 4242 ? std::optional<QString>(QStringLiteral("notes - beta-notes \u2014 Editor")) : std::nullopt;
        };
        startRecording(RecordingPasteTargetSelection::frontmostApplication());
        // startRecording() has already waited for this context to finish, so the result is there
        // to be taken.
        const RecordingStartResolvedContext context = waitFor(engine().activeCaptureConfiguration()->startContext.future());
        EXPECT_TRUE(engine().isRecording()) << "the capture goes on";
        return context;
    }

    const QString projectsPath = home.filePath(QStringLiteral("projects/projects.json"));
};

TEST_F(RecordingEngineProjects, CleanUpPreferencesComeFromTheGlobalStoreElseTheProjectStore)
{
    ProjectStore projects(projectsPath);
    ProjectStore global(home.filePath(QStringLiteral("global/projects.json")));
    ProjectSettings globalSettings;
    // The padded prompt and the unknown mode show what is cleaned up: the expected global result
    // keeps the spaces, while "sometimes" becomes "auto".
    globalSettings.globalSystemPrompt = QStringLiteral(" Global. ");
    globalSettings.postProcessingMode = QStringLiteral("sometimes");
    global.setSettings(globalSettings);

    struct Case {
        const char *name;
        ProjectStore *projectStore;
        ProjectStore *globalStore;
        RecordingCleanupPreferences expected;
    };
    // The project store's prompt is the trimmed global one, a blank line, then the active
    // project's: " Be brief. " and "alpha prompt" give "Be brief.\n\nalpha prompt". With both
    // stores set, nothing of the project store's prompt or mode is left in the result.
    const Case cases[] = {
        { "neither", nullptr, nullptr, { QString(), QStringLiteral("auto") } },
        { "project store", &projects, nullptr, { QStringLiteral("Be brief.\n\nalpha prompt"), QStringLiteral("always") } },
        { "global store first, its mode normalised", &projects, &global, { QStringLiteral(" Global. "), QStringLiteral("auto") } },
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // One engine serves all rows, so both stores are set again in each, null included;
        // otherwise a store from an earlier row would stay in force.
        engine().setProjectStore(testCase.projectStore);
        engine().setGlobalRecordingPreferences(testCase.globalStore);
        EXPECT_EQ(engine().recordingCleanupPreferences(), testCase.expected);
    }
}

TEST_F(RecordingEngineProjects, ATitleNamingAProjectMakesItActiveForTheCapture)
{
    ProjectStore store(projectsPath);
    engine().setProjectStore(&store);
    const RecordingStartResolvedContext context = startedContext();

    // The title spells the name "beta-notes" and the store has "Beta Notes", so the expected match
    // sees past case and the hyphen.
    EXPECT_EQ(store.settings().activeProjectId, QStringLiteral("b"));
    // Decoding the file again shows that the switch was saved, not just changed in the store's
    // memory.
    EXPECT_EQ(ProjectSettings::decode([this] {
                  QFile file(projectsPath);
                  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
              }()).activeProjectId,
              QStringLiteral("b"));
    // The two ids differ for Beta Notes: the canonical one is its canonicalStoreId, the displayed
    // one its plain id.
    EXPECT_EQ(context.canonicalProjectId, QStringLiteral("c-b"));
    EXPECT_EQ(context.displayProjectId, QStringLiteral("b"));
    EXPECT_EQ(context.activeProjectName, QStringLiteral("Beta Notes"));
    // The clean-up pair was taken at the start, with Alpha still active.
    EXPECT_EQ(context.processing.transcriberPrompt, QStringLiteral("Be brief.\n\nalpha prompt"));
    EXPECT_EQ(context.processing.postProcessingMode, QStringLiteral("always"));
    EXPECT_FALSE(log().contains(QStringLiteral("project synchronization degraded")));
    engine().cancelRecording();
}

TEST_F(RecordingEngineProjects, AStoreThatCannotWriteLeavesTheLastActiveProject)
{
    ProjectStore store(projectsPath);
    engine().setProjectStore(&store);
    // The file changes after the store was opened on it and before the capture tries to select a
    // project. Both prompts are nine characters long, so the document keeps its size and a
    // comparison of sizes would miss the change. The edit is made on a copy, leaving the constant
    // as it was.
    writeProjects(QByteArray(kProjectsDocument).replace("Be brief.", "Be short."));
    const RecordingStartResolvedContext context = startedContext();

    const QString restart = QStringLiteral("Project settings changed on disk. Restart Quorvantis before making changes.");
    // The title still names Beta Notes, so a selection is attempted and fails; the reason is
    // logged for the selection and again for the synchronization, while the capture goes on with
    // Alpha.
    EXPECT_TRUE(log().contains(
        QStringLiteral("project auto-selection failed; continuing capture with the last active project: ") + restart))
        << log().toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral("project synchronization degraded; continuing capture: ") + restart));
    EXPECT_EQ(context.displayProjectId, QStringLiteral("a"));
    EXPECT_EQ(context.activeProjectName, QStringLiteral("Alpha"));
    EXPECT_EQ(context.canonicalProjectId, std::nullopt) << "a store with projects is not ready before registration";
    engine().cancelRecording();
}

TEST_F(RecordingEngineProjects, AnOlderCaptureChoosesNothingButStillCarriesTheProject)
{
    ProjectStore store(projectsPath);
    engine().setProjectStore(&store);
    // The older capture's title comes back only once a newer capture has begun.
    auto release = std::make_shared<std::promise<void>>();
    // The shared future can be copied along with the closure, which a plain std::future could not.
    // The wait runs in real time, not on the fake scheduler, and is capped at ten seconds so that
    // a blocked lookup ends by itself.
    engine().operations().focusedWindowTitleLookup = [released = release->get_future().share()](qint32) {
        released.wait_for(std::chrono::seconds(10));
        return std::optional<QString>(QStringLiteral("beta notes"));
    };
    // The fixture's startRecording() waits for the start context to resolve, which the held title
    // would delay, so the engine is started directly and only its configuration is awaited.
    engine().startRecording(RecordingTrigger::manual, RecordingPasteTargetSelection::frontmostApplication());
    ASSERT_TRUE(runUntil([this] { return engine().activeCaptureConfiguration().has_value(); }));
    // A copy of the task is kept because the engine's active configuration will belong to the
    // newer capture by the time the older context is awaited.
    const SharedTask<RecordingStartResolvedContext> older = engine().activeCaptureConfiguration()->startContext;
    engine().cancelRecording();
    // The newer capture gets no title, so a change of active project could come from the older one
    // alone.
    engine().operations().focusedWindowTitleLookup = [](qint32) { return std::optional<QString>(); };
    engine().startRecording(RecordingTrigger::manual, RecordingPasteTargetSelection::frontmostApplication());
    ASSERT_TRUE(runUntil([this] { return engine().activeCaptureConfiguration().has_value(); }));
    const SharedTask<RecordingStartResolvedContext> newer = engine().activeCaptureConfiguration()->startContext;
    release->set_value();

    const RecordingStartResolvedContext context = waitFor(older.future());
    // Both contexts have to be finished before the store is checked, or a selection still under
    // way could be missed.
    waitFor(newer.future());
    EXPECT_EQ(store.settings().activeProjectId, QStringLiteral("a"));
    EXPECT_EQ(context.displayProjectId, QStringLiteral("a"));
    EXPECT_EQ(context.activeProjectName, QStringLiteral("Alpha"));
    engine().cancelRecording();
}

TEST_F(RecordingEngineTest, AProviderEngineFilesNoProject)
{
    TemporaryHome projectsHome;
    ProjectStore store(projectsHome.filePath(QStringLiteral("projects.json")));
    ProjectSettings settings;
    settings.globalSystemPrompt = QStringLiteral("ignored");
    settings.postProcessingMode = QStringLiteral("off");
    settings.projects = { RecProject { .id = QStringLiteral("a"), .name = QStringLiteral("Alpha") } };
    settings.activeProjectId = QStringLiteral("a");
    // Each value set here differs from what the test expects below (an empty prompt, mode "auto",
    // no project), so anything taken from the store would show.
    store.setSettings(settings);
    engine().setProjectStore(&store);
    // The same store is given in both roles, which covers both sources of clean-up preferences at
    // once.
    engine().setGlobalRecordingPreferences(&store);

    EXPECT_EQ(engine().recordingCleanupPreferences(), RecordingCleanupPreferences());
    startRecording();
    const RecordingStartResolvedContext context = waitFor(engine().activeCaptureConfiguration()->startContext.future());
    EXPECT_EQ(context.canonicalProjectId, std::nullopt);
    EXPECT_EQ(context.displayProjectId, std::nullopt);
    EXPECT_EQ(context.activeProjectName, std::nullopt);
    EXPECT_EQ(context.processing.transcriberPrompt, QString());
    EXPECT_EQ(context.processing.postProcessingMode, QStringLiteral("auto"));
    engine().cancelRecording();
}
}
