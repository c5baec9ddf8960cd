// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ProjectSettings.h"
#include "RecProject.h"

#include <QuorvantisLib/companion/CLIRunner.h>
#include <QuorvantisLib/companion/CanonicalProject.h>

#include <QByteArray>
#include <QObject>
#include <QScopeGuard>
#include <QString>
#include <qcorotask.h>

#include <functional>
#include <optional>

// The standalone mode's projects, kept in projects.json. Every write happens under a POSIX record
// lock on "projects.json.lock"; every change first compares the file with the bytes this store
// last read or wrote, and a difference blocks all further changes until a new store is made; a
// change whose write fails puts the settings back as they were. Lives on the main thread and
// announces every assignment of its published values with changed(), also of an equal value.
// The companion program knows the projects by its own ids: registering them with it (on
// CLIRunner::runPool()) makes the store ready for recording, and while a registration runs every
// change is refused.
class ProjectStore : public QObject {
    Q_OBJECT

public:
    // Reads the document at a path: its bytes, nothing when there is no file; throws otherwise.
    using DataLoader = std::function<std::optional<QByteArray>(const QString &path)>;

    // The default place, "<home>/.tavro/quorvantis/projects.json", and the default loader; loads
    // at once.
    explicit ProjectStore(const std::optional<QString> &filePath = std::nullopt, QObject *parent = nullptr);
    ProjectStore(QString filePath, DataLoader dataLoader, QObject *parent = nullptr);

    static QString defaultFilePath();
    // At most 8 MiB; no file (ENOENT) gives nothing.
    static std::optional<QByteArray> defaultDataLoader(const QString &path);

    const ProjectSettings &settings() const { return m_settings; }
    void setSettings(const ProjectSettings &settings);
    bool isReadyForRecording() const { return m_isReadyForRecording; }
    bool isSynchronizingProjects() const { return m_isSynchronizingProjects; }
    const std::optional<QString> &synchronizationError() const { return m_synchronizationError; }
    const std::optional<QString> &persistenceError() const { return m_persistenceError; }

    // Writes the settings as they are (after assigning them); throws what the write threw, and
    // restores nothing.
    void save();
    // Empties the message; a block stays.
    void clearPersistenceError();
    bool canMutateProjects() const;

    // The first listed project whose id is the active one.
    std::optional<RecProject> activeProject() const;
    // The active project's trimmed canonical store id when it has one, else its id once the store
    // is ready for recording.
    std::optional<QString> activeCanonicalProjectIdForRecording() const;
    // The trimmed global prompt, two line feeds and the active project's trimmed prompt; either
    // alone when the other is empty.
    QString effectiveSystemPrompt() const;
    // "off", "always", else "auto".
    QString effectivePostProcessingMode() const;

    // Replaces the first project of the same id; an unknown id changes and writes nothing.
    void updateProject(const RecProject &project);
    // Removes every project of the id (and the active id when it is this one); writes also when
    // none was removed.
    void removeProject(const QString &id);
    void setActive(const std::optional<QString> &id);

    // Registers every listed project with the companion, one run after another, and then replaces
    // the list by the companion's ids: projects it resolves to one are merged into the first of
    // them, and the active id follows. The first failed registration stops the runs and changes
    // no project. Whatever was assigned to `settings` meanwhile is replaced. An empty list runs
    // nothing. Throws ProjectStoreError, QuorvantisCLI::Failure, what the write threw, or
    // CancellationError when the store is gone before the runs end.
    QCoro::Task<void> reconcileWithCanonicalStore(QString home, CLIRunner::RunServices services = {});
    // Registers a new project (without a path under a fresh "quorvantis-app://projects/" address)
    // and appends it under the companion's id, which is not checked against the list; the new
    // project does not become active. Throws as reconcileWithCanonicalStore does.
    QCoro::Task<void> addProject(QString name, std::optional<QString> path, std::optional<QString> systemPrompt,
                                 std::optional<QString> color, QString home, CLIRunner::RunServices services = {});

    // The project for a capture: the first that lists the bundle identifier; else the first whose
    // lower-cased name, name with hyphens for spaces or last folder of its path occurs in the
    // lower-cased title.
    static std::optional<RecProject> matchProject(const std::optional<QString> &windowTitle,
                                                  const std::optional<QString> &bundleId,
                                                  const QList<RecProject> &projects);

Q_SIGNALS:
    void changed();

private:
    bool load();
    void requireWritableState();
    void validatePersistedData();
    void persistSettings();
    void blockMutations(const QString &message);
    // Changes the settings in memory, saves them, and puts them back when that fails.
    void change(const std::function<void(ProjectSettings &)> &edit);
    // Refuses as every change does, else holds the store in its synchronizing state until the
    // returned guard ends (if the store is still there then).
    QScopeGuard<std::function<void()>> beginSynchronizing();
    // Assigns `next` and writes it; on failure assigns `restored` and rethrows.
    void persistOrRestore(const ProjectSettings &next, const ProjectSettings &restored);
    // The end of a reconciliation whose registrations all succeeded, one result per project of
    // `snapshot`.
    void adoptCanonicalProjects(const ProjectSettings &snapshot, const QList<QuorvantisCLI::CanonicalProject> &registered);
    void appendRegisteredProject(RecProject project, const QuorvantisCLI::CanonicalProject &registered);

    void setReadyForRecording(bool ready);
    void setSynchronizingProjects(bool synchronizing);
    void setSynchronizationError(const std::optional<QString> &message);
    void setPersistenceError(const std::optional<QString> &message);

    ProjectSettings m_settings;
    bool m_isReadyForRecording = false;
    bool m_isSynchronizingProjects = false;
    std::optional<QString> m_synchronizationError;
    std::optional<QString> m_persistenceError;

    QString m_filePath;
    DataLoader m_dataLoader;
    bool m_loadSucceeded = true;
    std::optional<QString> m_loadFailureMessage;
    std::optional<QByteArray> m_persistedData;
};
