// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QString>

// Owns an open file descriptor and closes it once.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int descriptor) : m_descriptor(descriptor) {}
    FileDescriptor(FileDescriptor &&other) noexcept;
    FileDescriptor &operator=(FileDescriptor &&other) noexcept;
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    ~FileDescriptor();

    bool isValid() const { return m_descriptor >= 0; }
    int get() const { return m_descriptor; }
    void close();
    // Closes now, once; throws FileError naming `path` when the system reports a failure (an
    // interrupted close counts as done).
    void closeReportingFailure(const QString &path);

    // Writes every byte, retrying interrupted and partial writes; throws FileError naming `path`,
    // also when a write takes nothing.
    void writeAll(QByteArrayView data, const QString &path) const;

private:
    int m_descriptor = -1;
};
