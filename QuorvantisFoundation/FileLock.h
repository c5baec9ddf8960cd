// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/FileDescriptor.h>

#include <QString>

#include <optional>

// An advisory lock (flock(2)) on a private lock file, held until the object is destroyed. Other
// processes that take the same lock wait for it, or are told it is busy. The lock belongs to the
// open file: a second descriptor opened on the same file, even in this process, cannot take it.
class FileLock {
public:
    enum class Mode { Shared, Exclusive };

    // Blocks until the lock is held. Throws FileError when the file cannot be opened or locked.
    static FileLock acquire(const QString &path, Mode mode = Mode::Exclusive);

    // Returns nothing when another holder has it now.
    static std::optional<FileLock> tryAcquire(const QString &path, Mode mode = Mode::Exclusive);

    // Locks a file the caller has already opened, without waiting; the lock then owns the
    // descriptor. Returns nothing (and closes the descriptor) when another holder has it now;
    // throws FileError naming `path` when locking fails otherwise.
    static std::optional<FileLock> tryAcquire(FileDescriptor descriptor, const QString &path,
                                              Mode mode = Mode::Exclusive);

    FileLock(FileLock &&) noexcept = default;
    FileLock &operator=(FileLock &&) noexcept = default;

    // The locked file, open for as long as the lock is held.
    const FileDescriptor &descriptor() const { return m_descriptor; }

private:
    explicit FileLock(FileDescriptor descriptor) : m_descriptor(std::move(descriptor)) {}
    static std::optional<FileLock> lock(const QString &path, Mode mode, bool wait);
    static std::optional<FileLock> lock(FileDescriptor descriptor, const QString &path, Mode mode, bool wait);

    FileDescriptor m_descriptor;
};
