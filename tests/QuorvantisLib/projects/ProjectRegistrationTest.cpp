// SPDX-License-Identifier: GPL-3.0-or-later
// Registering the projects with the companion, against the companion stand-in: the reconciliation
// that adopts the companion's ids and merges what it resolves to one, the addition of a project,
// and what a failed registration or write leaves behind.
#include "ProjectStoreFixture.h"

#include <tests/QuorvantisLib/companion/CompanionScript.h>

#include <QuorvantisLib/companion/QuorvantisCLIFailure.h>
#include <QuorvantisLib/projects/ProjectStoreError.h>

#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisFoundation/Uuid.h>

#include <tests/support/EventLoop.h>
#include <tests/support/ScopedEnvironmentVariable.h>

#include <QRegularExpression>

namespace ProjectRegistrationTest {
using ProjectStoreTest::project;

// The refusal that both the plain changes and the coroutine operations give while a registration
// is running.
const QString inProgress = QStringLiteral("Project synchronization is in progress");
// The text expected after "--description" in each registration; registrations() compares it.
const QString description = QStringLiteral("Quorvantis desktop project");

// The companion's answer to the registration of a project of this name.
QJsonObject registers(const char *name, const char *id, const char *path)
{
    // The companion's id and path in this answer are what the store is expected to adopt as the
    // record's id and canonicalPath.
    const QJsonObject answer { { QStringLiteral("id"), QString::fromUtf8(id) },
                               { QStringLiteral("name"), QString::fromUtf8(name) },
                               { QStringLiteral("path"), QString::fromUtf8(path) } };
    // The entry names only the leading arguments up to the project's name. The path and the
    // description that follow on the real command line are checked afterwards by registrations().
    return CompanionScript::command(
        { "--json", "project", "register", "--name", QString::fromUtf8(name) },
        { CompanionScript::step("stdout", QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact))) });
}

// The counterpart of registers(): the same command, answered with an error step that carries the
// reason.
QJsonObject refuses(const char *name, const char *reason)
{
    return CompanionScript::command({ "--json", "project", "register", "--name", QString::fromUtf8(name) },
                                    { CompanionScript::step("error", QString::fromUtf8(reason)) });
}

// The record expected once the companion has answered: its id stands both as id and as
// canonicalStoreId, its path as canonicalPath, while the project's own path stays as it was given.
RecProject registered(const char *id, const char *name, const char *canonicalPath,
                      std::optional<QString> path = std::nullopt)
{
    RecProject record = project(id, name, std::move(path));
    record.canonicalPath = QString::fromUtf8(canonicalPath);
    record.canonicalStoreId = record.id;
    return record;
}

// Runs a store's registrations against a scripted companion in the temporary home. The members are
// initialized in the order of their declaration, after those of the base class, so script can use
// home, scriptPath can use script, and services can use folder.
class ProjectRegistration : public ProjectStoreTest::ProjectStoreFile {
protected:
    CompanionScript script { home.path() };
    // Holds the variable for the length of one test, so the script of one test doesn't reach the
    // next.
    ScopedEnvironmentVariable scriptPath { "QUORVANTIS_COMPANION_SCRIPT", script.path().toUtf8() };
    CLIRunner::RunServices services = CompanionScript::standInServices(folder);

    // The store is taken by reference, so the caller decides how long it lives; one test destroys
    // it while the task is still running.
    QCoro::Task<void> reconcile(ProjectStore &store) { return store.reconcileWithCanonicalStore(home.path(), services); }

    // The prompt and the colour are fixed here, and AnAddedProjectIsFiledUnderTheCompanionsId
    // expects exactly these two values in the stored records.
    QCoro::Task<void> add(ProjectStore &store, const QString &name, std::optional<QString> path = std::nullopt)
    {
        return store.addProject(name, std::move(path), QStringLiteral("prompt"), QStringLiteral("#ff8800"), home.path(),
                                services);
    }

    // The message an operation fails with, "no failure" when it succeeds.
    static QString outcomeOf(QCoro::Task<void> operation)
    {
        // Failures of a companion run and failures told by the store are separate exception types,
        // each with its own accessor for the text. Another exception passes through and fails the
        // test.
        try {
            waitForTask(std::move(operation), std::chrono::seconds(30));
        } catch (const QuorvantisCLI::Failure &failure) {
            return failure.message();
        } catch (const UserFacingError &error) {
            return error.description();
        }
        return QStringLiteral("no failure");
    }

    // The "--name" and "--path" of each registration the companion saw, and that every one of
    // them was the registration command with this store's description.
    QList<QStringList> registrations() const
    {
        QList<QStringList> seen;
        for (const QJsonObject &report : script.reports()) {
            // The expected layout by index: 0 to 2 the command, 3 "--name", 4 the name, 5
            // "--path", 6 the path, 7 "--description", 8 its text.
            const QStringList arguments = report[QStringLiteral("arguments")].toVariant().toStringList();
            EXPECT_EQ(arguments.mid(0, 3), (QStringList { "--json", "project", "register" }));
            // Taking all that follows index 7 also catches surplus arguments at the end.
            EXPECT_EQ(arguments.mid(7), (QStringList { "--description", description }));
            // value() yields an empty string for an index out of range, so a command line that is
            // too short shows up as a failed comparison and not as a crash.
            seen.append({ arguments.value(4), arguments.value(6) });
        }
        return seen;
    }
};

// Reconciles the same three projects with four different active ids, and compares the settings in
// memory, the document on disk and the command lines the companion received.
TEST_F(ProjectRegistration, ReconciliationAdoptsTheCompanionsIdsAndMergesWhatItResolvesToOne)
{
    // Alpha and Beta get the same id, c-1, which is what makes the store treat them as one
    // project; Gamma gets an id of its own.
    script.write({
        registers("Alpha", "c-1", "/companion/alpha"),
        registers("Beta", "c-1", "/companion/alpha"),
        registers("Gamma", "c-3", "/companion/gamma"),
    });
    // The active id is a piece of raw JSON spliced into the document, so the strings bring their
    // own quotes and null can be written as it is. The second field is the active id expected
    // afterwards.
    struct Case {
        const char *active;
        std::optional<QString> adopted;
    };
    const Case cases[] = {
        { "\"b\"", QStringLiteral("c-1") }, // merged into the first
        { "\"g\"", QStringLiteral("c-3") },
        { "\"gone\"", std::nullopt },
        { "null", std::nullopt },
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.active);
        // Drops the runs recorded for the previous case. Left in place, they would be counted by
        // registrations() below, which expects exactly three.
        QFile::remove(script.path() + QStringLiteral(".runs.jsonl"));
        writeDocument(QByteArray(R"({"globalSystemPrompt":"g","postProcessingMode":"always","projects":[)"
                                 R"({"id":"a","name":"Alpha","path":" /home/u/alpha ","appBundleIds":["org.example.a"],"color":"red"},)"
                                 R"({"id":"b","name":"Beta","systemPrompt":"beta prompt","color":"blue"},)"
                                 R"({"id":"g","name":"Gamma","canonicalPath":"/companion/gamma","path":"/old"}],)"
                                 R"("activeProjectId":)") + testCase.active + "}");
        ProjectStore store(document);
        // A document with projects that were not yet reconciled loads, but is not ready for
        // recording.
        ASSERT_FALSE(store.isReadyForRecording());

        EXPECT_EQ(outcomeOf(reconcile(store)), QStringLiteral("no failure"));

        // The first of the merged projects wins: Alpha keeps its bundle id, colour and untrimmed
        // path, and Beta's prompt and colour are gone.
        RecProject alpha = registered("c-1", "Alpha", "/companion/alpha", QStringLiteral(" /home/u/alpha "));
        alpha.appBundleIds = QStringList { "org.example.a" };
        alpha.color = QStringLiteral("red");
        // The active id follows its project through the change of ids: "b" becomes c-1 through the
        // merge and "g" becomes c-3, while an id that names no project is cleared.
        ProjectSettings expected { .globalSystemPrompt = QStringLiteral("g"),
                                   .postProcessingMode = QStringLiteral("always"),
                                   .projects = { alpha, registered("c-3", "Gamma", "/companion/gamma", QStringLiteral("/old")) },
                                   .activeProjectId = testCase.adopted };
        EXPECT_EQ(store.settings(), expected);
        // The same result has to be on disk, so that the next start loads the adopted ids.
        EXPECT_EQ(ProjectSettings::decode(readDocument()), expected);
        EXPECT_TRUE(store.isReadyForRecording());
        EXPECT_FALSE(store.isSynchronizingProjects());
        EXPECT_EQ(store.synchronizationError(), std::nullopt);
        // Trimmed paths; a project without one under its own address; a reconciled one under the
        // companion's path.
        EXPECT_EQ(registrations(), (QList<QStringList> { { "Alpha", "/home/u/alpha" },
                                                         { "Beta", "quorvantis-app://projects/b" },
                                                         { "Gamma", "/companion/gamma" } }));
    }
}

// The registrations run one after the other in the order of the list. The third is refused, and
// the answers already received for the first two are thrown away instead of being applied in part.
TEST_F(ProjectRegistration, AFailedRegistrationStopsTheRunsAndChangesNoProject)
{
    // Four and Five have valid answers, so only a store that stops at the refusal leaves them out
    // of the recorded runs.
    script.write({
        registers("One", "c-1", "/c/1"),
        registers("Two", "c-2", "/c/2"),
        refuses("Three", "the store is locked"),
        registers("Four", "c-4", "/c/4"),
        registers("Five", "c-5", "/c/5"),
        registers("Other", "c-9", "/c/9"),
    });
    writeDocument(R"({"projects":[{"id":"1","name":"One"},{"id":"2","name":"Two"},{"id":"3","name":"Three"},)"
                  R"({"id":"4","name":"Four"},{"id":"5","name":"Five"}],"activeProjectId":"2"})");
    ProjectStore store(document);
    // The settings and the bytes from before the attempt, to show that neither memory nor disk
    // took on c-1 or c-2.
    const ProjectSettings loaded = store.settings();
    const QByteArray bytes = readDocument();

    const QString failure = outcomeOf(reconcile(store));
    EXPECT_FALSE(failure.isEmpty());
    // The caller gets the bare reason, while the store records it behind a prefix, in the same
    // words in both of its messages.
    const QString message = QStringLiteral("Failed to register projects: ") + failure;
    EXPECT_EQ(store.synchronizationError(), message);
    EXPECT_EQ(store.persistenceError(), message);
    EXPECT_EQ(store.settings(), loaded);
    EXPECT_EQ(readDocument(), bytes);
    EXPECT_FALSE(store.isReadyForRecording());
    EXPECT_FALSE(store.isSynchronizingProjects());
    EXPECT_TRUE(store.canMutateProjects()) << "a failed registration is no block";
    EXPECT_EQ(registrations().size(), 3) << "the first two took place, the rest were not tried";

    // Still writable: emptied, the list reconciles without the companion and is ready again.
    for (const char *id : { "1", "2", "3", "4", "5" })
        store.removeProject(QString::fromUtf8(id));
    EXPECT_EQ(outcomeOf(reconcile(store)), QStringLiteral("no failure"));
    EXPECT_TRUE(store.isReadyForRecording());
    EXPECT_EQ(store.synchronizationError(), std::nullopt);
    EXPECT_EQ(registrations().size(), 3) << "an empty list runs nothing";
}

// Starts each of the two operations that register projects and, before it ends, tries the plain
// changes and both operations again. The refusal must end with the run and leave no lasting block.
TEST_F(ProjectRegistration, EveryChangeIsRefusedWhileARegistrationRuns)
{
    script.write({ registers("Alpha", "c-1", "/c/a"), registers("Beta", "c-2", "/c/b") });
    writeDocument(R"({"projects":[{"id":"a","name":"Alpha"}]})");
    ProjectStore store(document);
    // Kept as functions because calling one starts the operation, and each has to start only after
    // the one before it has ended.
    const std::function<QCoro::Task<void>()> operations[] = {
        [&] { return reconcile(store); },
        [&] { return add(store, QStringLiteral("Beta")); },
    };
    for (const auto &operation : operations) {
        // The shared task keeps the operation alive through the refused calls, and its future is
        // what the test waits on at the end.
        const SharedTask<void> running(operation());
        // The runs end on the pool, and the store hears of them only from the event loop.
        ASSERT_TRUE(store.isSynchronizingProjects());
        EXPECT_FALSE(store.canMutateProjects());
        // Plain changes throw at once and go through failureOf(); the coroutine operations below
        // deliver the same refusal through their task and need outcomeOf().
        EXPECT_EQ(failureOf([&] { store.setActive(QStringLiteral("a")); }), inProgress);
        EXPECT_EQ(failureOf([&] { store.updateProject(project("a", "Renamed")); }), inProgress);
        EXPECT_EQ(failureOf([&] { store.removeProject(QStringLiteral("a")); }), inProgress);
        EXPECT_EQ(failureOf([&] { store.save(); }), inProgress);
        EXPECT_EQ(outcomeOf(reconcile(store)), inProgress);
        EXPECT_EQ(outcomeOf(add(store, QStringLiteral("Beta"))), inProgress);

        // Lets the first operation end before the next is started, which would otherwise be
        // refused as well.
        waitFor(running.future(), std::chrono::seconds(30));
        EXPECT_FALSE(store.isSynchronizingProjects());
        EXPECT_TRUE(store.canMutateProjects());
    }
    // One run for each operation: Alpha for the reconciliation and Beta for the addition.
    EXPECT_EQ(registrations().size(), 2) << "the refused operations ran nothing";
}

// The companion answers, but the document can't be written. The store must return to the settings
// it had before, whether they were about to be merged or added to.
TEST_F(ProjectRegistration, AFailedWriteAfterTheRegistrationsRestoresTheSettings)
{
    // With Alpha and Beta both resolved to c-1, a reconciliation would shrink the list to one
    // project and move the active id from "b" to c-1, so the comparison with the loaded settings
    // shows that both are undone.
    script.write({ registers("Alpha", "c-1", "/c/a"), registers("Beta", "c-1", "/c/a"), registers("New", "c-7", "/c/n") });
    const QByteArray onDisk = R"({"projects":[{"id":"a","name":"Alpha"},{"id":"b","name":"Beta"}],"activeProjectId":"b"})";
    struct Case {
        const char *name;
        std::function<QCoro::Task<void>(ProjectStore &)> operation;
        bool toldAsSynchronization; // only a reconciliation tells of the write in both messages
    };
    const Case cases[] = {
        { "reconciliation", [&](ProjectStore &store) { return reconcile(store); }, true },
        { "addition", [&](ProjectStore &store) { return add(store, QStringLiteral("New")); }, false },
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The loader keeps seeing the document as loaded, while a non-empty folder stands where
        // the write goes.
        ProjectStore store(document, [&onDisk](const QString &) { return std::optional<QByteArray>(onDisk); });
        // Creates a folder under the document's own name with an entry inside it, so a file can't
        // take its place.
        ASSERT_TRUE(QDir().mkpath(document + QStringLiteral("/inside")));
        const ProjectSettings loaded = store.settings();

        EXPECT_NE(outcomeOf(testCase.operation(store)), QStringLiteral("no failure"));
        // Neither the merge nor the new project may stay in memory when the disk didn't get it.
        EXPECT_EQ(store.settings(), loaded);
        ASSERT_TRUE(store.persistenceError());
        EXPECT_TRUE(store.persistenceError()->startsWith(QStringLiteral("Failed to save projects: ")));
        // After an addition the synchronization error stays empty, as the failed write belongs to
        // the change and not to a reconciliation.
        EXPECT_EQ(store.synchronizationError(),
                  testCase.toldAsSynchronization ? store.persistenceError() : std::nullopt);
        EXPECT_FALSE(store.isReadyForRecording());
        EXPECT_FALSE(store.isSynchronizingProjects());
        EXPECT_TRUE(store.canMutateProjects());
        // Clears the obstacle, so the next case starts with a folder it has made itself.
        ASSERT_TRUE(QDir(document).removeRecursively());
    }
}

// Adds one project without a path and one with a path, then one that the companion refuses, and
// checks the stored records against the arguments that were sent.
TEST_F(ProjectRegistration, AnAddedProjectIsFiledUnderTheCompanionsId)
{
    script.write({
        registers(" Notes ", "c-9", "/companion/notes"),
        registers("Work", "c-8", "/companion/work"),
        refuses("Refused", "no room"),
    });
    ProjectStore store(document);
    // No project has this id. The store accepts it all the same, which lets the test see whether
    // an addition touches the active id.
    store.setActive(QStringLiteral("elsewhere"));

    EXPECT_EQ(outcomeOf(add(store, QStringLiteral(" Notes "))), QStringLiteral("no failure"));
    EXPECT_EQ(outcomeOf(add(store, QStringLiteral("Work"), QStringLiteral("  /home/u/work  "))), QStringLiteral("no failure"));

    // The name keeps its spaces, both in the command line that the script matches and in the
    // stored record.
    RecProject notes = registered("c-9", " Notes ", "/companion/notes");
    notes.systemPrompt = QStringLiteral("prompt");
    notes.color = QStringLiteral("#ff8800");
    // The path is stored as given, with its spaces, but sent trimmed, as the check of the second
    // registration shows.
    RecProject work = registered("c-8", "Work", "/companion/work", QStringLiteral("  /home/u/work  "));
    work.systemPrompt = notes.systemPrompt;
    work.color = notes.color;
    EXPECT_EQ(store.settings().projects, (QList<RecProject> { notes, work }));
    EXPECT_EQ(store.settings().activeProjectId, QStringLiteral("elsewhere")) << "an added project is not made active";
    EXPECT_EQ(ProjectSettings::decode(readDocument()), store.settings());
    EXPECT_TRUE(store.isReadyForRecording());

    const QList<QStringList> seen = registrations();
    ASSERT_EQ(seen.size(), 2);
    // A project without a path is registered under an address made from a fresh id. That id serves
    // only for the registration, since the record is filed under c-9.
    const QRegularExpression fresh(QStringLiteral("^quorvantis-app://projects/([0-9A-F-]{36})$"));
    const QRegularExpressionMatch address = fresh.match(seen[0][1]);
    ASSERT_TRUE(address.hasMatch()) << seen[0][1].toStdString();
    // The pattern limits only the characters and the length, so thirty-six hyphens would match;
    // parsing checks the real form.
    EXPECT_TRUE(parseUuid(address.captured(1)));
    EXPECT_EQ(seen[1], (QStringList { "Work", "/home/u/work" }));

    const ProjectSettings before = store.settings();
    const QString failure = outcomeOf(add(store, QStringLiteral("Refused")));
    // A refused addition is told in the persistence error alone, with "project" in the singular,
    // unlike the message of a reconciliation.
    EXPECT_EQ(store.persistenceError(), QStringLiteral("Failed to register project: ") + failure);
    EXPECT_EQ(store.synchronizationError(), std::nullopt);
    EXPECT_EQ(store.settings(), before);
    EXPECT_FALSE(store.isSynchronizingProjects());
}

// Two names that the companion resolves to c-1. The addition appends a second record with that id,
// and the reconciliation registers both again and folds them together.
TEST_F(ProjectRegistration, AnAddedDuplicateIsMergedByTheNextReconciliation)
{
    script.write({ registers("Alpha", "c-1", "/c/a"), registers("Alpha again", "c-1", "/c/a") });
    writeDocument(R"({"projects":[{"id":"c-1","name":"Alpha","canonicalPath":"/c/a","canonicalStoreId":"c-1"}]})");
    ProjectStore store(document);

    EXPECT_EQ(outcomeOf(add(store, QStringLiteral("Alpha again"))), QStringLiteral("no failure"));
    ASSERT_EQ(store.settings().projects.size(), 2);
    EXPECT_EQ(store.settings().projects[1].id, QStringLiteral("c-1")) << "the list is not searched";

    EXPECT_EQ(outcomeOf(reconcile(store)), QStringLiteral("no failure"));
    // The earlier record survives with its name "Alpha"; the prompt and colour of the added one
    // are not carried over.
    EXPECT_EQ(store.settings().projects, QList<RecProject> { registered("c-1", "Alpha", "/c/a") });
}

// Destroys the store while its registration is still running. The operation must end without
// writing through the store that is gone.
TEST_F(ProjectRegistration, AStoreGoneBeforeTheRunsEndIsNotTouched)
{
    script.write({ registers("Alpha", "c-1", "/c/a") });
    writeDocument(R"({"projects":[{"id":"a","name":"Alpha"}]})");
    const QByteArray bytes = readDocument();
    // Held by pointer so that the test can destroy the store at a chosen moment, before the task
    // that refers to it.
    auto store = std::make_unique<ProjectStore>(document);
    const SharedTask<void> running(reconcile(*store));
    store.reset();
    // The waiting side is told of the cancellation, so it neither hangs nor takes the registration
    // for a success.
    EXPECT_THROW(waitFor(running.future(), std::chrono::seconds(30)), CancellationError);
    EXPECT_EQ(readDocument(), bytes);
}
}
