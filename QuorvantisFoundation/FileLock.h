// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/FileDescriptor.h>

#include <QString>

#include <optional>

// An advisory lock (flock(2)) on a private lock file, held until the object is destroyed. Other
// processes that take the same lock wait for it, or are told it is busy.
class FileLock {
public:
    enum class Mode { Shared, Exclusive };

    // Blocks until the lock is held. Throws FileError when the file cannot be opened or locked.
    static FileLock acquire(const QString &path, Mode mode = Mode::Exclusive);

    // Returns nothing when another holder has it now.
    static std::optional<FileLock> tryAcquire(const QString &path, Mode mode = Mode::Exclusive);

    FileLock(FileLock &&) noexcept = default;
    FileLock &operator=(FileLock &&) noexcept = default;

private:
    explicit FileLock(FileDescriptor descriptor) : m_descriptor(std::move(descriptor)) {}
    static std::optional<FileLock> lock(const QString &path, Mode mode, bool wait);

    FileDescriptor m_descriptor;
};
