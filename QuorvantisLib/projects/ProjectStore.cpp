// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProjectStore.h"

#include "PostProcessingMode.h"
#include "ProjectStoreError.h"

#include <QuorvantisLib/companion/QuorvantisCLI.h>

#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisFoundation/FilePaths.h>
#include <QuorvantisFoundation/SecureFiles.h>
#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisFoundation/SimpleLowerCase.h>
#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisFoundation/WhiteSpace.h>

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Keeps the project settings in memory in step with a JSON file and registers projects with the
// companion. An edit first passes requireWritableState, then replaces the settings and writes them
// under a lock; if the write fails, the earlier settings return. Registration runs on a pool while
// the synchronizing flag refuses other changes, and its results are then stored here. After a
// failed load, or once the file differs from the bytes last read or written, blockMutations stops
// further writes. The queries at the end work on the settings in memory alone.
constexpr qint64 kLargestDocument = 8 * 1024 * 1024;
const QString kChangedOnDisk
    = QStringLiteral("Project settings changed on disk. Restart Quorvantis before making changes.");
const QString kHeldElsewhere = QStringLiteral("Another program is changing the projects. Try again in a moment.");
// What the companion is told about every project it registers.
const QString kRegistrationDescription = QStringLiteral("Quorvantis desktop project");

UserFacingError systemError(int errorNumber)
{
    return UserFacingError(QString::fromLocal8Bit(std::strerror(errorNumber)));
}

// Prefers the description meant for the user and falls back to what() for other exceptions.
QString descriptionOf(const std::exception &error)
{
    if (const auto *userFacing = dynamic_cast<const UserFacingError *>(&error))
        return userFacing->description();
    return QString::fromLocal8Bit(error.what());
}

// An exclusive POSIX record lock over the whole lock file, held while it lives. Record locks drop
// when any descriptor of the file closes in this process: only the store opens this file. The
// store runs on the main thread, which must not wait on another process: a lock held elsewhere is
// tried again for at most kLockPatience, then the change fails and is undone.
class ProjectsLock {
public:
    static constexpr std::chrono::milliseconds kLockPatience{25};
    static constexpr std::chrono::milliseconds kLockRetryInterval{1};

    // Either returns with the lock held or throws. Each failure after the open closes the
    // descriptor by hand, because the destructor does not run for an object whose constructor
    // threw.
    explicit ProjectsLock(const QString &path)
    {
        // O_NOFOLLOW makes the open fail when the lock path is a symbolic link, and O_CLOEXEC
        // keeps the descriptor out of programs this process executes. A newly created file is
        // accessible to its owner only.
        m_descriptor = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_descriptor < 0)
            throw systemError(errno);
        const auto giveUp = std::chrono::steady_clock::now() + kLockPatience;
        for (;;) {
            // F_TLOCK returns at once instead of waiting. Size 0 locks from the current offset,
            // which is 0 after the open, to the end of the file however far it grows.
            if (::lockf(m_descriptor, F_TLOCK, 0) == 0)
                return;
            // Saved at once, because the later clock, sleep and close calls may overwrite errno.
            const int error = errno;
            // POSIX allows either code for a lock that another process holds.
            const bool heldElsewhere = error == EACCES || error == EAGAIN;
            if (error == EINTR || (heldElsewhere && std::chrono::steady_clock::now() < giveUp)) {
                std::this_thread::sleep_for(kLockRetryInterval);
                continue;
            }
            ::close(m_descriptor);
            if (heldElsewhere)
                throw UserFacingError(kHeldElsewhere);
            throw systemError(error);
        }
    }
    ~ProjectsLock()
    {
        ::lockf(m_descriptor, F_ULOCK, 0);
        ::close(m_descriptor);
    }
    // A copy would close the same descriptor a second time, and the first close would already drop
    // the lock.
    ProjectsLock(const ProjectsLock &) = delete;
    ProjectsLock &operator=(const ProjectsLock &) = delete;

private:
    int m_descriptor = -1;
};

// Trailing slashes are ignored: "/home/u/app//" gives "app". The root "/" gives an empty text, and
// a path without a slash is returned whole.
QString lastPathComponent(const QString &path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
}
}

ProjectStore::ProjectStore(const std::optional<QString> &filePath, QObject *parent)
    : ProjectStore(filePath.value_or(defaultFilePath()), defaultDataLoader, parent)
{
}

// An empty project list needs no registration, so the store is ready at once, also when the file
// does not exist yet. With projects listed, it becomes ready only after a reconciliation or an
// added project has been stored.
ProjectStore::ProjectStore(QString filePath, DataLoader dataLoader, QObject *parent)
    : QObject(parent), m_filePath(std::move(filePath)), m_dataLoader(std::move(dataLoader))
{
    m_loadSucceeded = load();
    setReadyForRecording(m_loadSucceeded && m_settings.projects.isEmpty());
}

QString ProjectStore::defaultFilePath()
{
    return userHomeDirectory() + QStringLiteral("/.tavro/quorvantis/projects.json");
}

// Tells a missing file, which is a valid fresh start, from one that cannot be read. lstat does not
// follow links, so a dangling symbolic link counts as present and goes on to the read. The limit
// passed there is 8 MiB, or 8,388,608 bytes.
std::optional<QByteArray> ProjectStore::defaultDataLoader(const QString &path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0 && errno == ENOENT)
        return std::nullopt;
    return readCapped(path, kLargestDocument);
}

// Like the other setters here, emits changed() on every call, even when the value stays the same.
// Directly connected slots run before the setter returns.
void ProjectStore::setSettings(const ProjectSettings &settings)
{
    m_settings = settings;
    Q_EMIT changed();
}

void ProjectStore::setReadyForRecording(bool ready)
{
    m_isReadyForRecording = ready;
    Q_EMIT changed();
}

void ProjectStore::setSynchronizingProjects(bool synchronizing)
{
    m_isSynchronizingProjects = synchronizing;
    Q_EMIT changed();
}

void ProjectStore::setSynchronizationError(const std::optional<QString> &message)
{
    m_synchronizationError = message;
    Q_EMIT changed();
}

void ProjectStore::setPersistenceError(const std::optional<QString> &message)
{
    m_persistenceError = message;
    Q_EMIT changed();
}

// Decoding finishes before the settings are replaced, so a broken document leaves them as they
// were. A missing file succeeds and also leaves them unchanged.
bool ProjectStore::load()
{
    try {
        const std::optional<QByteArray> bytes = m_dataLoader(m_filePath);
        if (bytes)
            setSettings(ProjectSettings::decode(*bytes));
        // The raw bytes are kept, not a fresh encoding, because later checks compare them with the
        // file byte for byte. No value records that there was no file.
        m_persistedData = bytes;
        m_loadFailureMessage.reset();
        setPersistenceError(std::nullopt);
        return true;
    } catch (const std::exception &error) {
        blockMutations(QStringLiteral("Failed to load projects: ") + descriptionOf(error));
        return false;
    }
}

// The message is stored twice on purpose: clearPersistenceError removes only the displayed copy,
// while later changes are still refused with m_loadFailureMessage. Clearing the display does not
// make the store writable again.
void ProjectStore::blockMutations(const QString &message)
{
    m_loadSucceeded = false;
    setReadyForRecording(false);
    m_loadFailureMessage = message;
    setPersistenceError(message);
}

// Call before any edit. The checks run from cheap to costly: the load state, a running
// synchronization, then a fresh read of the file. The last one may itself block the store.
void ProjectStore::requireWritableState()
{
    if (!m_loadSucceeded)
        throw ProjectStoreError::persistenceFailure(m_loadFailureMessage.value_or(QString()));
    if (m_isSynchronizingProjects)
        throw ProjectStoreError::synchronizationInProgress();
    validatePersistedData();
}

// Guards against overwriting another program's change. A file that appeared since a load that
// found none also counts as changed, since no value differs from any bytes, even empty ones. Both
// a failed read and a difference block the store before throwing.
void ProjectStore::validatePersistedData()
{
    if (!m_loadSucceeded)
        throw ProjectStoreError::persistenceFailure(m_loadFailureMessage.value_or(QString()));
    std::optional<QByteArray> current;
    try {
        current = m_dataLoader(m_filePath);
    } catch (const ProjectStoreError &) {
        throw;
    } catch (const std::exception &error) {
        const QString message = QStringLiteral("Failed to read projects before saving: ") + descriptionOf(error);
        blockMutations(message);
        throw ProjectStoreError::persistenceFailure(message);
    }
    if (current != m_persistedData) {
        blockMutations(kChangedOnDisk);
        throw ProjectStoreError::persistenceFailure(kChangedOnDisk);
    }
}

// Writes m_settings as they stand and leaves undoing to the caller. It does not test the
// synchronizing flag, which is why a synchronization can store its own result while other changes
// are refused.
void ProjectStore::persistSettings()
{
    try {
        const QByteArray bytes = m_settings.encoded();
        ensureDirectoryKeepingMode(QFileInfo(m_filePath).absolutePath());
        // The lock is taken on a separate file beside the document and held until the try block is
        // left, so it covers both the check and the write.
        const ProjectsLock lock(m_filePath + QStringLiteral(".lock"));
        // Checked again under the lock, because another program may have written between
        // requireWritableState and this point.
        validatePersistedData();
        writeAtomically(m_filePath, bytes);
        // Updated only after the write succeeded; otherwise the next check would take the store's
        // own write for a foreign change.
        m_persistedData = bytes;
    } catch (const ProjectStoreError &) {
        // Passed on untouched, since blockMutations has already recorded the message and a "Failed
        // to save" text would replace it.
        throw;
    } catch (const std::exception &error) {
        setPersistenceError(QStringLiteral("Failed to save projects: ") + descriptionOf(error));
        throw;
    }
    setPersistenceError(std::nullopt);
}

// Unlike the editing methods, this keeps the settings in memory when the write fails.
void ProjectStore::save()
{
    requireWritableState();
    persistSettings();
}

void ProjectStore::clearPersistenceError()
{
    setPersistenceError(std::nullopt);
}

bool ProjectStore::canMutateProjects() const
{
    return m_loadSucceeded && !m_isSynchronizingProjects;
}

// The edit works on a copy, so an edit that throws leaves the store unchanged.
void ProjectStore::change(const std::function<void(ProjectSettings &)> &edit)
{
    ProjectSettings edited = m_settings;
    edit(edited);
    // The earlier settings are copied because persistOrRestore takes references: a reference to
    // m_settings itself would already show the new values by the time they are restored.
    persistOrRestore(edited, ProjectSettings(m_settings));
}

// The new settings are in place, and announced, before the write, because persistSettings encodes
// m_settings. A failure announces the restored settings as well and passes the exception on.
void ProjectStore::persistOrRestore(const ProjectSettings &next, const ProjectSettings &restored)
{
    setSettings(next);
    try {
        persistSettings();
    } catch (...) {
        setSettings(restored);
        throw;
    }
}

void ProjectStore::updateProject(const RecProject &project)
{
    requireWritableState();
    const auto found = std::find_if(m_settings.projects.cbegin(), m_settings.projects.cend(),
                                    [&project](const RecProject &listed) { return listed.id == project.id; });
    // An unknown id is ignored without writing the file.
    if (found == m_settings.projects.cend())
        return;
    // An index is used because the edit receives a copy of the settings, to which this iterator
    // does not belong.
    const qsizetype index = found - m_settings.projects.cbegin();
    change([&](ProjectSettings &settings) { settings.projects[index] = project; });
}

// Removes every project with this id and clears the active project if it was the one removed, so
// that no stale selection remains. An unknown id still writes the file.
void ProjectStore::removeProject(const QString &id)
{
    requireWritableState();
    change([&id](ProjectSettings &settings) {
        settings.projects.removeIf([&id](const RecProject &project) { return project.id == id; });
        if (settings.activeProjectId == id)
            settings.activeProjectId.reset();
    });
}

// The id is not checked against the list; one that names no project makes activeProject() return
// nothing.
void ProjectStore::setActive(const std::optional<QString> &id)
{
    requireWritableState();
    change([&id](ProjectSettings &settings) { settings.activeProjectId = id; });
}

// The caller must keep the returned guard for the whole operation, because its destruction clears
// the flag, also when an exception ends the operation. A second synchronization is refused by
// requireWritableState while the flag is set. The guard holds a QPointer since a suspended
// coroutine may outlive the store.
QScopeGuard<std::function<void()>> ProjectStore::beginSynchronizing()
{
    requireWritableState();
    setSynchronizingProjects(true);
    return QScopeGuard<std::function<void()>>([self = QPointer<ProjectStore>(this)] {
        if (self)
            self->setSynchronizingProjects(false);
    });
}

// Registers the listed projects with the companion and then replaces the local list with what it
// answered. If registration or the write fails, the exception reaches the caller, the projects
// stay as they were and the store stays not ready.
QCoro::Task<void> ProjectStore::reconcileWithCanonicalStore(QString home, CLIRunner::RunServices services)
{
    const auto synchronizing = beginSynchronizing();
    const QPointer<ProjectStore> self(this);
    const ProjectSettings snapshot = m_settings;
    if (snapshot.projects.isEmpty()) {
        setReadyForRecording(true);
        setSynchronizationError(std::nullopt);
        co_return;
    }
    setReadyForRecording(false);

    // The blocking calls run on the pool, and the task captures its data by value so that it never
    // touches the store from another thread. Answers keep the order of the projects, on which
    // adoptCanonicalProjects relies; one failure discards them all.
    const SharedTask<QList<QuorvantisCLI::CanonicalProject>> registrations
        = CLIRunner::runPool().run([projects = snapshot.projects, home, services] {
              QList<QuorvantisCLI::CanonicalProject> registered;
              for (const RecProject &project : projects)
                  registered.append(QuorvantisCLI::registerProject(project.name, project.registrationPath(),
                                                                   kRegistrationDescription, home, services));
              return registered;
          });
    QList<QuorvantisCLI::CanonicalProject> registered;
    try {
        registered = co_await registrations;
    } catch (const QuorvantisCLI::Failure &failure) {
        if (self) {
            const QString message = QStringLiteral("Failed to register projects: ") + failure.message();
            self->setSynchronizationError(message);
            self->setPersistenceError(message);
        }
        throw;
    }
    // The store may have been destroyed during the wait, so no member may be used before this
    // check.
    if (!self)
        throw CancellationError();
    self->adoptCanonicalProjects(snapshot, registered);
}

// Needs one answer per project of the snapshot, at the same index. If local projects A, B and C
// resolve to X, Y and X, the result lists X with A's values and Y with B's; an active C becomes X.
void ProjectStore::adoptCanonicalProjects(const ProjectSettings &snapshot,
                                          const QList<QuorvantisCLI::CanonicalProject> &registered)
{
    QHash<QString, QString> canonicalIds; // local id -> the companion's id of its first project
    QSet<QString> placed;
    ProjectSettings adopted = snapshot;
    adopted.projects.clear();
    for (qsizetype index = 0; index < snapshot.projects.size(); ++index) {
        const RecProject &local = snapshot.projects[index];
        const QuorvantisCLI::CanonicalProject &canonical = registered[index];
        // For a repeated local id the first project decides, just as activeProject() returns the
        // first match.
        if (!canonicalIds.contains(local.id))
            canonicalIds.insert(local.id, canonical.id);
        // A later project that resolves to a placed one is merged into it, its own values dropped.
        if (placed.contains(canonical.id))
            continue;
        placed.insert(canonical.id);
        RecProject project = local;
        project.id = canonical.id;
        project.canonicalPath = canonical.path;
        project.canonicalStoreId = canonical.id;
        adopted.projects.append(project);
    }
    // An active id that named no listed project has no counterpart and is dropped.
    adopted.activeProjectId.reset();
    if (snapshot.activeProjectId) {
        if (const auto found = canonicalIds.constFind(*snapshot.activeProjectId); found != canonicalIds.cend())
            adopted.activeProjectId = *found;
    }
    try {
        persistOrRestore(adopted, snapshot);
    } catch (...) {
        // persistSettings has normally left the detailed reason in m_persistenceError, so the
        // synchronization error repeats it.
        setSynchronizationError(m_persistenceError.value_or(QStringLiteral("Failed to persist synchronized projects")));
        throw;
    }
    setReadyForRecording(true);
    setSynchronizationError(std::nullopt);
}

QCoro::Task<void> ProjectStore::addProject(QString name, std::optional<QString> path,
                                           std::optional<QString> systemPrompt, std::optional<QString> color,
                                           QString home, CLIRunner::RunServices services)
{
    const auto synchronizing = beginSynchronizing();
    const QPointer<ProjectStore> self(this);
    // The generated id is only provisional: appendRegisteredProject replaces it with the
    // companion's id before anything is stored. The project enters the list only after
    // registration succeeds.
    RecProject project { .id = newUuidText(UuidCase::Upper),
                         .name = std::move(name),
                         .path = std::move(path),
                         .systemPrompt = std::move(systemPrompt),
                         .color = std::move(color) };

    const SharedTask<QuorvantisCLI::CanonicalProject> registration
        = CLIRunner::runPool().run([name = project.name, registrationPath = project.registrationPath(), home, services] {
              return QuorvantisCLI::registerProject(name, registrationPath, kRegistrationDescription, home, services);
          });
    QuorvantisCLI::CanonicalProject registered;
    try {
        registered = co_await registration;
    } catch (const QuorvantisCLI::Failure &failure) {
        if (self)
            self->setPersistenceError(QStringLiteral("Failed to register project: ") + failure.message());
        throw;
    }
    if (!self)
        throw CancellationError();
    self->appendRegisteredProject(std::move(project), registered);
}

void ProjectStore::appendRegisteredProject(RecProject project, const QuorvantisCLI::CanonicalProject &registered)
{
    project.id = registered.id;
    project.canonicalPath = registered.path;
    project.canonicalStoreId = registered.id;
    ProjectSettings extended = m_settings;
    extended.projects.append(project);
    persistOrRestore(extended, ProjectSettings(m_settings));
    setReadyForRecording(true);
}

// Nothing when no project is active or the active id is not in the list.
std::optional<RecProject> ProjectStore::activeProject() const
{
    if (!m_settings.activeProjectId)
        return std::nullopt;
    for (const RecProject &project : m_settings.projects) {
        if (project.id == *m_settings.activeProjectId)
            return project;
    }
    return std::nullopt;
}

// Prefers the companion's id, where one made only of white space counts as missing. The project's
// own id stands in only while the store is ready.
std::optional<QString> ProjectStore::activeCanonicalProjectIdForRecording() const
{
    const std::optional<RecProject> active = activeProject();
    if (!active)
        return std::nullopt;
    const QString canonical = trimmedOfUnicodeWhiteSpace(active->canonicalStoreId.value_or(QString()));
    if (!canonical.isEmpty())
        return canonical;
    if (m_isReadyForRecording)
        return active->id;
    return std::nullopt;
}

// Joins the two trimmed prompts with a blank line, the global one first: "Be brief." and "Use
// metric units." become two paragraphs. If one is empty, the other stands alone without a
// separator.
QString ProjectStore::effectiveSystemPrompt() const
{
    const QString global = trimmedOfUnicodeWhiteSpace(m_settings.globalSystemPrompt);
    const std::optional<RecProject> active = activeProject();
    const QString project = trimmedOfUnicodeWhiteSpace(active ? active->systemPrompt.value_or(QString()) : QString());
    if (!global.isEmpty() && !project.isEmpty())
        return global + QStringLiteral("\n\n") + project;
    return global.isEmpty() ? project : global;
}

// A stored text that names no mode acts as "auto" here, while the settings keep it unchanged.
QString ProjectStore::effectivePostProcessingMode() const
{
    const std::optional<PostProcessingMode> mode = PostProcessingMode::fromRawValue(m_settings.postProcessingMode);
    return mode ? mode->id() : PostProcessingMode(PostProcessingMode::Case::automatic).id();
}

// An application match outranks any title match: the whole list is searched for the bundle id
// first, so a later project listing it wins over an earlier one whose name is in the title. Within
// each pass the first project in list order wins.
std::optional<RecProject> ProjectStore::matchProject(const std::optional<QString> &windowTitle,
                                                     const std::optional<QString> &bundleId,
                                                     const QList<RecProject> &projects)
{
    if (bundleId) {
        for (const RecProject &project : projects) {
            if (project.appBundleIds && project.appBundleIds->contains(*bundleId))
                return project;
        }
    }
    if (!windowTitle)
        return std::nullopt;
    // Title and candidates go through the same lowercasing, so case does not matter in the search.
    const QString title = simpleLowerCase(*windowTitle);
    // An empty text occurs in no title.
    const auto occurs = [&title](const QString &text) { return !text.isEmpty() && title.contains(text); };
    for (const RecProject &project : projects) {
        const QString name = simpleLowerCase(project.name);
        // The hyphenated form finds names written as folder names: "My App" also matches a title
        // containing "my-app".
        if (occurs(name) || occurs(QString(name).replace(u' ', u'-')))
            return project;
        // The last folder of the path is tried too, so "/home/u/Notes/" matches a title containing
        // "notes".
        if (project.path && occurs(simpleLowerCase(lastPathComponent(*project.path))))
            return project;
    }
    return std::nullopt;
}
