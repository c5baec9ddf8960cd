// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocalRecognitionMonitor.h"

#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisLocalIntegration/errors/LocalTranscriptionError.h>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a runtime file's watch reports; an attribute event alone may be forgiven.
constexpr quint32 kFileEvents = IN_MODIFY | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF | IN_UNMOUNT;
// A folder's own changes, its attributes included; files appearing or leaving beside the
// watched ones are no change.
constexpr quint32 kFolderEvents = IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF | IN_UNMOUNT;
// Room for a full poll even if an event carried a name.
constexpr qsizetype kPollBytes = LocalRecognitionMonitor::kEventsPerPoll * (sizeof(inotify_event) + NAME_MAX + 1);

[[noreturn]] void localRecognitionMonitorRefuse()
{
    throw LocalTranscriptionError(LocalTranscriptionError::Case::audio);
}

QByteArray descriptorPath(const FileDescriptor &descriptor)
{
    return "/proc/self/fd/" + QByteArray::number(descriptor.get());
}

// The watch set: every file, and every folder above each, by path; true for a folder.
std::map<QByteArray, bool> watchSet(const QList<QUrl> &files)
{
    std::map<QByteArray, bool> paths;
    for (const QUrl &url : files) {
        if (!url.isLocalFile())
            localRecognitionMonitorRefuse();
        const QString path = url.toLocalFile();
        paths[QFile::encodeName(path)] = false;
        QString folder = QDir::cleanPath(path + QStringLiteral("/.."));
        for (;;) {
            paths[QFile::encodeName(folder)] = true;
            if (qsizetype(paths.size()) > LocalRecognitionMonitor::kMaximumPaths)
                localRecognitionMonitorRefuse();
            if (folder == QLatin1String("/") || !folder.startsWith(QLatin1Char('/')))
                break;
            folder = QDir::cleanPath(folder + QStringLiteral("/.."));
        }
    }
    return paths;
}

// Reads what the queue holds: the byte count, 0 for nothing, -1 for an error.
qsizetype poll(const FileDescriptor &queue, char *buffer)
{
    for (;;) {
        const ssize_t got = ::read(queue.get(), buffer, size_t(kPollBytes));
        if (got >= 0)
            return got;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN ? 0 : -1;
    }
}

} // namespace

LocalRecognitionMonitor::LocalRecognitionMonitor(const QList<QUrl> &files, const FileSystemTypeLookup &fileSystemType)
{
    try {
        const std::map<QByteArray, bool> paths = watchSet(files);
        m_queue = FileDescriptor(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        if (!m_queue.isValid())
            localRecognitionMonitorRefuse();
        for (const auto &[path, folder] : paths) {
            const quint32 kind = folder ? S_IFDIR : S_IFREG;
            m_watched.emplace_back(open(path.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            const FileDescriptor &opened = m_watched.back();
            struct stat status {};
            struct stat named {};
            if (!opened.isValid() || fstat(opened.get(), &status) != 0 || (status.st_mode & S_IFMT) != kind
                || lstat(path.constData(), &named) != 0 || named.st_dev != status.st_dev
                || named.st_ino != status.st_ino || (named.st_mode & S_IFMT) != kind)
                localRecognitionMonitorRefuse();
            const QByteArray object = descriptorPath(opened);
            if (!isLocalFileSystem(fileSystemType(QFile::decodeName(object))))
                localRecognitionMonitorRefuse();
            // Through the descriptor, so that the watch is on the object that was opened.
            const int watch = inotify_add_watch(m_queue.get(), object.constData(), folder ? kFolderEvents : kFileEvents);
            if (watch < 0)
                localRecognitionMonitorRefuse();
            m_nodes.push_back({.path = path,
                               .device = quint64(status.st_dev),
                               .inode = quint64(status.st_ino),
                               .kind = kind,
                               .fileMetadata = folder ? std::nullopt : std::optional(LocalRecognitionFile::Metadata::of(status)),
                               .watch = watch});
        }
    } catch (const LocalTranscriptionError &) {
        close();
        throw;
    } catch (const FileError &) {
        close();
        localRecognitionMonitorRefuse();
    }
    if (!unchanged())
        localRecognitionMonitorRefuse();
}

LocalRecognitionMonitor::~LocalRecognitionMonitor()
{
    close();
}

bool LocalRecognitionMonitor::unchanged()
{
    const std::lock_guard lock(m_lock);
    if (m_invalid || !m_queue.isValid())
        return false;
    if (unchangedLocked())
        return true;
    closeLocked();
    return false;
}

void LocalRecognitionMonitor::close()
{
    const std::lock_guard lock(m_lock);
    closeLocked();
}

bool LocalRecognitionMonitor::unchangedLocked()
{
    for (const Node &node : m_nodes) {
        struct stat status {};
        if (lstat(node.path.constData(), &status) != 0 || quint64(status.st_dev) != node.device
            || quint64(status.st_ino) != node.inode || (status.st_mode & S_IFMT) != node.kind)
            return false;
        if (node.fileMetadata && LocalRecognitionFile::Metadata::of(status) != *node.fileMetadata)
            return false;
    }
    std::vector<char> buffer(kPollBytes);
    const qsizetype bytes = poll(m_queue, buffer.data());
    if (bytes < 0 || !eventsForgiven(buffer.data(), bytes))
        return false;
    // Whatever arrived while the first poll was looked at.
    return bytes == 0 || poll(m_queue, buffer.data()) == 0;
}

bool LocalRecognitionMonitor::eventsForgiven(const char *events, qsizetype bytes) const
{
    int count = 0;
    for (qsizetype offset = 0; offset < bytes;) {
        inotify_event event;
        memcpy(&event, events + offset, sizeof event);
        offset += qsizetype(sizeof event) + event.len;
        // A full read is a change: what did not fit is unknown.
        if (++count >= kEventsPerPoll)
            return false;
        // An event that names an entry concerns something inside a watched folder, not the folder:
        // a sibling's attributes. A watched file reports its own changes on its own watch.
        if (event.len > 0)
            continue;
        if (event.mask != IN_ATTRIB)
            return false;
        const auto node = std::find_if(m_nodes.begin(), m_nodes.end(), [&](const Node &candidate) {
            return candidate.watch == event.wd && candidate.fileMetadata;
        });
        if (node == m_nodes.end())
            return false;
        struct stat status {};
        if (lstat(node->path.constData(), &status) != 0 || LocalRecognitionFile::Metadata::of(status) != *node->fileMetadata)
            return false;
    }
    return true;
}

void LocalRecognitionMonitor::closeLocked()
{
    m_invalid = true;
    m_queue.close();
    m_watched.clear();
    m_nodes.clear();
}
