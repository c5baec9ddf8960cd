// SPDX-License-Identifier: GPL-3.0-or-later
#include "SecureFiles.h"

#include "FileDescriptor.h"
#include "FileFlush.h"
#include "RegularFile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;
constexpr mode_t kUserDefaultFileMode = 0666;   // less the umask, as the system creates it

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

FileError notAFolder(const QString &path)
{
    return FileError(QStringLiteral("Refusing to use %1: it is not a folder.").arg(path), QStringLiteral("not_a_folder"));
}

void makeFolder(const QString &path)
{
    const QByteArray name = encoded(path);
    if (::mkdir(name.constData(), kPrivateFolderMode) == 0) {
        // The umask may have taken the owner's own bits (0477 leaves 0300, which cannot be opened
        // below): set the mode before opening. A link swapped in meanwhile is left alone here and
        // refused by the open.
        if (::fchmodat(AT_FDCWD, name.constData(), kPrivateFolderMode, AT_SYMLINK_NOFOLLOW) != 0
            && errno != EOPNOTSUPP)
            throw FileError::fromErrno(QStringLiteral("protect the folder"), path, errno);
    } else if (errno != EEXIST) {
        throw FileError::fromErrno(QStringLiteral("create the folder"), path, errno);
    }

    // Open without following a link, then fix the mode on the descriptor: no race with a swap.
    const FileDescriptor folder(::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.isValid()) {
        const int error = errno;
        if (error == ELOOP || error == ENOTDIR)
            throw notAFolder(path);
        throw FileError::fromErrno(QStringLiteral("open the folder"), path, error);
    }
    struct stat status{};
    if (::fstat(folder.get(), &status) != 0)
        throw FileError::fromErrno(QStringLiteral("inspect the folder"), path, errno);
    if ((status.st_mode & 07777) != kPrivateFolderMode && ::fchmod(folder.get(), kPrivateFolderMode) != 0)
        throw FileError::fromErrno(QStringLiteral("protect the folder"), path, errno);
}

// Removes temporary files of writers killed before their rename, `<name>.tmp-<16 hex digits>`
// regular files in `folder`, of the file `name` only when one is given, changed before
// `changedBefore` (seconds since the epoch) when that is given.
void removeTemporaryFiles(const QString &folder, const std::optional<QString> &name,
                          std::optional<qint64> changedBefore)
{
    static const QRegularExpression temporaryName(
        QRegularExpression::anchoredPattern(QStringLiteral(R"((.+)\.tmp-[0-9a-f]{16})")));
    const QStringList candidates = QDir(folder).entryList({QStringLiteral("*.tmp-*")},
                                                          QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &candidate : candidates) {
        const QRegularExpressionMatch match = temporaryName.match(candidate);
        if (!match.hasMatch() || (name && match.captured(1) != *name))
            continue;
        const QByteArray path = encoded(folder + u'/' + candidate);
        struct stat status{};
        if (::lstat(path.constData(), &status) == 0 && S_ISREG(status.st_mode)
            && (!changedBefore || status.st_mtime < *changedBefore))
            ::unlink(path.constData());
    }
}

// What killed writers left in `folder` more than a minute ago (a live writer's file is younger).
void removeStaleTemporaryFiles(const QString &folder)
{
    removeTemporaryFiles(folder, std::nullopt, QDateTime::currentSecsSinceEpoch() - 60);
}

FileError fileTooLarge(const QString &path, qint64 maxBytes)
{
    return FileError(QStringLiteral("%1 is larger than the limit of %2 bytes.").arg(path).arg(maxBytes),
                     QStringLiteral("file_too_large"));
}

// The size of the open file at `path`, refused over `maxBytes`.
qint64 secureFilesCappedSize(const FileDescriptor &file, const QString &path, qint64 maxBytes)
{
    struct stat status{};
    if (::fstat(file.get(), &status) != 0)
        throw FileError::fromErrno(QStringLiteral("inspect"), path, errno);
    if (status.st_size > maxBytes)
        throw fileTooLarge(path, maxBytes);
    return status.st_size;
}

// One read into `buffer`, retried when interrupted: the bytes read, 0 at the end of the file.
qsizetype readSome(const FileDescriptor &file, char *buffer, qsizetype size, const QString &path)
{
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, size_t(size));
        if (count >= 0)
            return qsizetype(count);
        if (errno != EINTR)
            throw FileError::fromErrno(QStringLiteral("read"), path, errno);
    }
}

FileError notRegular(const QString &path)
{
    return FileError(QStringLiteral("Refusing to use %1: it is not a regular file.").arg(path),
                     QStringLiteral("not_a_regular_file"));
}

void requireRegular(int descriptor, const QString &path)
{
    struct stat status{};
    if (::fstat(descriptor, &status) != 0)
        throw FileError::fromErrno(QStringLiteral("inspect"), path, errno);
    if (!S_ISREG(status.st_mode))
        throw notRegular(path);
}

int openNoFollow(const QString &path, int flags, const QString &action, mode_t creationMode = kPrivateFileMode)
{
    const int descriptor = ::open(encoded(path).constData(), flags | O_NOFOLLOW | O_CLOEXEC, creationMode);
    if (descriptor < 0) {
        const int error = errno;
        if (error == ELOOP)
            throw FileError(QStringLiteral("Refusing to use %1: it is a symbolic link.").arg(path),
                            QStringLiteral("symbolic_link"));
        // A FIFO without a reader (or a device without its hardware) refuses a non-blocking open.
        if (error == ENXIO)
            throw notRegular(path);
        throw FileError::fromErrno(action, path, error);
    }
    return descriptor;
}

}

FileDescriptor openRegularFile(const QString &path, int flags)
{
    FileDescriptor file(openNoFollow(path, flags | O_NONBLOCK, QStringLiteral("open")));
    requireRegular(file.get(), path);
    const int status = ::fcntl(file.get(), F_GETFL);
    if (status < 0 || ::fcntl(file.get(), F_SETFL, status & ~O_NONBLOCK) != 0)
        throw FileError::fromErrno(QStringLiteral("open"), path, errno);
    return file;
}

void ensurePrivateDirectory(const QString &path)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The missing folders, outermost first, up to the first entry that exists.
    QStringList missing;
    for (QString folder = clean;;) {
        struct stat status{};
        if (::lstat(encoded(folder).constData(), &status) == 0)
            break;
        missing.prepend(folder);
        const QString parent = QFileInfo(folder).path();
        if (parent == folder)
            break;
        folder = parent;
    }
    if (missing.isEmpty())
        missing.append(clean);
    for (const QString &folder : std::as_const(missing))
        makeFolder(folder);
}

void ensureDirectoryKeepingMode(const QString &path)
{
    struct stat status{};
    if (::lstat(encoded(path).constData(), &status) != 0) {
        ensurePrivateDirectory(path);
        return;
    }
    if (!S_ISDIR(status.st_mode))
        throw notAFolder(path);
}

AtomicFileWriter::AtomicFileWriter(const QString &path, NewFileAccess access)
    : m_path(path)
    , m_temporary(QStringLiteral("%1.tmp-%2").arg(path).arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0')))
    , m_file(openNoFollow(m_temporary, O_RDWR | O_CREAT | O_EXCL, QStringLiteral("create"),
                          access == NewFileAccess::userOnly ? kPrivateFileMode : kUserDefaultFileMode))
{
    // The creation mode went through the umask, which may also have taken the user's own bits.
    if (access == NewFileAccess::userOnly && ::fchmod(m_file.get(), kPrivateFileMode) != 0) {
        const int error = errno;
        ::unlink(encoded(m_temporary).constData());
        throw FileError::fromErrno(QStringLiteral("protect"), m_temporary, error);
    }
    // Our own temporary file is younger than a minute, so it stays.
    removeStaleTemporaryFiles(QFileInfo(m_path).absolutePath());
}

AtomicFileWriter::~AtomicFileWriter()
{
    if (!m_committed)
        ::unlink(encoded(m_temporary).constData());
}

void AtomicFileWriter::write(QByteArrayView data)
{
    m_file.writeAll(data, m_temporary);
}

AtomicWrite AtomicFileWriter::commit()
{
    flushFile(m_file, m_temporary);
    m_file.close();
    if (::rename(encoded(m_temporary).constData(), encoded(m_path).constData()) != 0)
        throw FileError::fromErrno(QStringLiteral("replace"), m_path, errno);
    m_committed = true;
    // The new file is in place: a folder that cannot be flushed makes it not yet durable, not
    // unwritten.
    try {
        flushFolder(QFileInfo(m_path).absolutePath(), FolderLink::Follow);
    } catch (const FileError &) {
        return AtomicWrite::notYetDurable;
    }
    return AtomicWrite::durable;
}

void removeLeftoverTemporaryFiles(const QString &path)
{
    const QFileInfo file(path);
    removeTemporaryFiles(file.absolutePath(), file.fileName(), std::nullopt);
}

AtomicWrite writeAtomically(const QString &path, std::initializer_list<QByteArrayView> pieces)
{
    AtomicFileWriter writer(path);
    for (const QByteArrayView piece : pieces)
        writer.write(piece);
    return writer.commit();
}

void appendPrivately(const QString &path, QByteArrayView data)
{
    const FileDescriptor file = openRegularFile(path, O_WRONLY | O_APPEND | O_CREAT);
    if (::fchmod(file.get(), kPrivateFileMode) != 0)
        throw FileError::fromErrno(QStringLiteral("protect"), path, errno);
    file.writeAll(data, path);
}

QByteArray readCapped(const QString &path, qint64 maxBytes)
{
    const FileDescriptor file = openRegularFile(path, O_RDONLY);
    const auto tooLarge = [&] { return fileTooLarge(path, maxBytes); };
    struct stat status{};
    ::fstat(file.get(), &status);
    if (status.st_size > maxBytes)
        throw tooLarge();

    // The file may grow while it is read: read at most one byte past the cap to notice.
    QByteArray data;
    data.resize(qsizetype(std::min<qint64>(status.st_size, maxBytes) + 1));
    qsizetype filled = 0;
    for (;;) {
        if (filled == data.size()) {
            if (filled > maxBytes)
                throw tooLarge();
            data.resize(std::min<qsizetype>(data.size() * 2, qsizetype(maxBytes) + 1));
        }
        const qsizetype count = readSome(file, data.data() + filled, data.size() - filled, path);
        if (count == 0)
            break;
        filled += count;
    }
    if (filled > maxBytes)
        throw tooLarge();
    data.truncate(filled);
    return data;
}

QByteArray readExactly(const QString &path, qint64 maxBytes)
{
    const FileDescriptor file = openRegularFile(path, O_RDONLY);
    QByteArray data(qsizetype(secureFilesCappedSize(file, path, maxBytes)), Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < data.size()) {
        const qsizetype count = readSome(file, data.data() + filled, data.size() - filled, path);
        if (count == 0)
            throw FileError(QStringLiteral("%1 became shorter while it was read.").arg(path), QStringLiteral("file_shrank"));
        filled += count;
    }
    return data;
}

ReadOnlyMapping mapCapped(const QString &path, qint64 maxBytes)
{
    const FileDescriptor file = openRegularFile(path, O_RDONLY);
    return ReadOnlyMapping(file.get(), secureFilesCappedSize(file, path, maxBytes), path);
}
