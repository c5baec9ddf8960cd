// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LocalRecognitionFile.h"

#include <QuorvantisFoundation/FileDescriptor.h>
#include <QuorvantisFoundation/FileSystemType.h>

#include <QList>
#include <QUrl>

#include <mutex>
#include <optional>
#include <vector>

// Watches the runtime files of a recognition identity and every folder above them through
// inotify, with no thread: the kernel queues the events and unchanged() looks at them when asked.
// Its answer is latched: once it has seen a change, or has been closed, it reports a change for
// ever. Shared by every copy of an identity; every member may be called from any thread.
class LocalRecognitionMonitor {
public:
    static constexpr qsizetype kMaximumPaths = 127;
    static constexpr int kEventsPerPoll = 128;

    // Opens and watches every file and every folder above it, up to "/", each without following a
    // link and on a local file system (as `fileSystemType` tells). LocalTranscriptionError::audio
    // for a URL that is no file URL, more than kMaximumPaths paths, a link or a missing or
    // mistyped object on the way, any other file system, or a change before the watch is complete.
    explicit LocalRecognitionMonitor(const QList<QUrl> &files,
                                     const FileSystemTypeLookup &fileSystemType = ::fileSystemType);
    LocalRecognitionMonitor(const LocalRecognitionMonitor &) = delete;
    LocalRecognitionMonitor &operator=(const LocalRecognitionMonitor &) = delete;
    ~LocalRecognitionMonitor();

    // True while nothing watched has changed: every path still names what was opened (a file with
    // its metadata), and the queue holds nothing but attribute events that left a file's metadata
    // as it was (an access-time update). False is final.
    bool unchanged();
    // From now on unchanged() answers false.
    void close();

private:
    struct Node {
        QByteArray path;
        quint64 device;
        quint64 inode;
        quint32 kind; // S_IFREG or S_IFDIR
        std::optional<LocalRecognitionFile::Metadata> fileMetadata; // files only
        int watch;
    };

    // Under the lock.
    bool unchangedLocked();
    bool eventsForgiven(const char *events, qsizetype bytes) const;
    void closeLocked();

    std::mutex m_lock;
    FileDescriptor m_queue;                // guarded by m_lock; invalid once closed
    std::vector<FileDescriptor> m_watched; // guarded by m_lock; O_PATH descriptors, one per node
    std::vector<Node> m_nodes;             // guarded by m_lock
    bool m_invalid = false;                // guarded by m_lock
};
