// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/FileDescriptor.h>
#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisFoundation/ReadOnlyMapping.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <initializer_list>

// The one way state reaches the disk. Folders are 0700 and files 0600 whatever the umask (a user's
// document may ask for the umask's mode instead, see NewFileAccess); links
// are never followed where a file is written or a spoof-sensitive file is read. Every operation
// throws FileError with the path and the system's reason.

// Creates `path` and any missing parents as private folders. An existing folder is accepted and
// made private; a symbolic link or a non-folder in its place is refused.
void ensurePrivateDirectory(const QString &path);

// The same for a folder the user may already have: a missing one (and its missing parents) is
// created private, one that is there keeps its mode. A symbolic link or a non-folder in its place
// is refused.
void ensureDirectoryKeepingMode(const QString &path);

// How a completed atomic write ended: the new file is in place either way, but when the folder
// could not be flushed after the rename a crash may still bring the old file back.
enum class AtomicWrite { durable, notYetDurable };

// Replaces `path` whole: a reader sees the old file, or the complete new one, never a part.
// The pieces are written one after another, through an AtomicFileWriter. Throws FileError only
// when the new file is not in place.
AtomicWrite writeAtomically(const QString &path, std::initializer_list<QByteArrayView> pieces);
inline AtomicWrite writeAtomically(const QString &path, QByteArrayView data)
{
    return writeAtomically(path, {data});
}

// Who may read a file a writer creates: the user alone (0600 whatever the umask), or whoever the
// user's umask lets read a new file of theirs (0666 less the umask), for a document the user saves
// where they chose.
enum class NewFileAccess { userOnly, asTheUmaskAllows };

// Writes a file that replaces `path` whole, in as many pieces as the caller likes: they go to a
// temporary file beside it, created with `access`, which commit() flushes and renames over
// `path`. Destroyed without a commit, the writer removes its temporary file and `path` stays as it
// was. Temporary files that killed writers left in the folder, older than a minute, are removed
// first.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(const QString &path, NewFileAccess access = NewFileAccess::userOnly);
    AtomicFileWriter(const AtomicFileWriter &) = delete;
    AtomicFileWriter &operator=(const AtomicFileWriter &) = delete;
    ~AtomicFileWriter();

    void write(QByteArrayView data);
    // The temporary file, open for reading and writing: what was written can be read back (or
    // mapped) and its mode changed before the commit.
    const FileDescriptor &file() const { return m_file; }
    const QString &temporaryPath() const { return m_temporary; }
    // Throws FileError when the new file is not in place.
    AtomicWrite commit();

private:
    QString m_path;
    QString m_temporary;
    FileDescriptor m_file;
    bool m_committed = false;
};

// Removes every temporary file an AtomicFileWriter of `path` left beside it (`<name>.tmp-<16 hex
// digits>`, regular files only), whatever its age. Only for a caller that knows no writer of
// `path` is alive, in this process or another; nothing else in the folder is touched. Failures
// are ignored: what cannot be removed stays.
void removeLeftoverTemporaryFiles(const QString &path);

// Appends to a private regular file, creating it when missing; a link, a FIFO or a device at
// `path` is refused without blocking.
void appendPrivately(const QString &path, QByteArrayView data);

// Reads a regular file of at most `maxBytes` bytes; a link, a non-regular file (refused without
// blocking on a FIFO) or a larger file is refused.
QByteArray readCapped(const QString &path, qint64 maxBytes);

// As readCapped, but reads exactly the size the file has once it is open: a file that becomes
// shorter while it is read is refused, and bytes added meanwhile are not read.
QByteArray readExactly(const QString &path, qint64 maxBytes);

// As readExactly, but maps the file read-only instead of reading it into memory of its own.
ReadOnlyMapping mapCapped(const QString &path, qint64 maxBytes);
