// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/FileError.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <initializer_list>

// The one way state reaches the disk. Folders are 0700 and files 0600 whatever the umask; links
// are never followed where a file is written or a spoof-sensitive file is read. Every operation
// throws FileError with the path and the system's reason.

// Creates `path` and any missing parents as private folders. An existing folder is accepted and
// made private; a symbolic link or a non-folder in its place is refused.
void ensurePrivateDirectory(const QString &path);

// How a completed atomic write ended: the new file is in place either way, but when the folder
// could not be flushed after the rename a crash may still bring the old file back.
enum class AtomicWrite { durable, notYetDurable };

// Replaces `path` whole: a reader sees the old file, or the complete new one, never a part.
// The pieces are written one after another. Throws FileError only when the new file is not in
// place. Temporary files that killed writers left in the folder, older than a minute, are removed.
AtomicWrite writeAtomically(const QString &path, std::initializer_list<QByteArrayView> pieces);
inline AtomicWrite writeAtomically(const QString &path, QByteArrayView data)
{
    return writeAtomically(path, {data});
}

// Appends to a private regular file, creating it when missing; a link, a FIFO or a device at
// `path` is refused without blocking.
void appendPrivately(const QString &path, QByteArrayView data);

// Reads a regular file of at most `maxBytes` bytes; a link, a non-regular file (refused without
// blocking on a FIFO) or a larger file is refused.
QByteArray readCapped(const QString &path, qint64 maxBytes);
