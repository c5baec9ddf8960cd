// SPDX-License-Identifier: GPL-3.0-or-later
#include "JournalFiles.h"

#include "JournalStaging.h"

#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisFoundation/FileFlush.h>
#include <QuorvantisFoundation/FilePaths.h>
#include <QuorvantisFoundation/SecureFiles.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Does the file system work beneath the journals: resolving and checking paths, making folders,
// opening, flushing and deleting files, and storing the manifest. Links are refused rather than
// followed, so a Library path that legitimately contains one has to pass through
// canonicalStateDirectory() before rejectLinkedAncestors() or createDirectory() sees it. Failures
// come as FileError where the system's errno is kept and as ProductError::storage() elsewhere; a
// caller that catches only one lets the other through.
constexpr qint64 kMaxManifestBytes = 16384;

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

QString journalFilesStandardized(const QString &path)
{
    // Works on the text alone: "." and ".." are folded but links stay in the path, where the lstat
    // checks can still find them.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The entry's status without following a link; nothing when it does not exist.
std::optional<struct stat> journalFilesLinkStatus(const QString &path)
{
    struct stat status{};
    if (::lstat(encoded(path).constData(), &status) == 0)
        return status;
    if (errno == ENOENT)
        return std::nullopt;
    throw FileError::fromErrno(QStringLiteral("inspect"), path, errno);
}

bool exists(const QString &path)
{
    // Follows links, unlike entryExists(): a dangling link counts as missing here, and so does a
    // path that cannot be inspected.
    struct stat status{};
    return ::stat(encoded(path).constData(), &status) == 0;
}

QString parentOf(const QString &path)
{
    return QFileInfo(path).path();
}

// Deletes a folder's entries, then the folder; links are deleted, never followed.
void removeTree(const QString &folder)
{
    // The names are all read before the first deletion, so deleting does not disturb the listing.
    for (const QString &name : JournalFiles::entryNames(folder)) {
        const QString child = folder + u'/' + name;
        const std::optional<struct stat> status = journalFilesLinkStatus(child);
        // The status comes from lstat, so a link to a folder is unlinked and not descended into.
        // An entry that vanished since the listing has no status and is skipped.
        if (status && S_ISDIR(status->st_mode))
            removeTree(child);
        else if (status && ::unlink(encoded(child).constData()) != 0)
            throw FileError::fromErrno(QStringLiteral("delete"), child, errno);
    }
    if (::rmdir(encoded(folder).constData()) != 0)
        throw FileError::fromErrno(QStringLiteral("delete the folder"), folder, errno);
}
}

namespace JournalFiles {

bool entryExists(const QString &path)
{
    return journalFilesLinkStatus(path).has_value();
}

QStringList entryNames(const QString &folder)
{
    // Opened without following a link: a link put in a journal's place never leads elsewhere.
    const int descriptor = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // On success the stream owns the descriptor and closedir() closes it; on failure it is still
    // ours to close.
    DIR *listing = descriptor >= 0 ? ::fdopendir(descriptor) : nullptr;
    if (!listing) {
        // Saved first, because close() may overwrite errno.
        const int error = errno;
        if (descriptor >= 0)
            ::close(descriptor);
        throw FileError::fromErrno(QStringLiteral("list"), folder, error);
    }
    QStringList names;
    for (;;) {
        // readdir() returns null both at the end and on an error; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        const dirent *entry = ::readdir(listing);
        if (!entry)
            break;
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(QFile::decodeName(name));
    }
    const int error = errno;
    ::closedir(listing);
    if (error != 0)
        throw FileError::fromErrno(QStringLiteral("list"), folder, error);
    return names;
}

qint64 sizeOf(const FileDescriptor &file)
{
    struct stat status{};
    if (::fstat(file.get(), &status) != 0)
        throw ProductError::storage();
    return status.st_size;
}

QString canonicalStateDirectory(const QString &folder)
{
    QString existing = journalFilesStandardized(folder);
    QStringList missing;
    // Splits off the part that does not exist yet. If /link points to /data and holds no "a",
    // /link/a/b leaves existing at /link and missing as a, b; the result is /data/a/b.
    while (!exists(existing) && existing != u"/") {
        missing.prepend(QFileInfo(existing).fileName());
        existing = parentOf(existing);
    }
    // canonicalPath would also follow a dangling link in the missing part; here that part is
    // appended as it stands, and rejectLinkedAncestors refuses it later.
    const QString resolved = canonicalPath(existing);
    if (!exists(resolved))
        throw ProductError::storage();
    QString canonical = resolved;
    for (const QString &component : std::as_const(missing))
        canonical = QDir::cleanPath(canonical + u'/' + component);
    return canonical;
}

void rejectLinkedAncestors(const QString &path)
{
    // Checks the path itself and each folder above it, short of the root. Missing entries pass, so
    // createDirectory() can call this before anything is made.
    for (QString entry = journalFilesStandardized(path); entry != u"/"; entry = parentOf(entry)) {
        struct stat status{};
        if (::lstat(encoded(entry).constData(), &status) == 0) {
            if (S_ISLNK(status.st_mode))
                throw ProductError::storage();
        } else if (errno != ENOENT) {
            throw ProductError::storage();
        }
    }
}

void requireDirectory(const QString &path)
{
    rejectLinkedAncestors(path);
    const std::optional<struct stat> status = journalFilesLinkStatus(path);
    if (!status)
        throw FileError::fromErrno(QStringLiteral("inspect"), path, ENOENT);
    if (!S_ISDIR(status->st_mode))
        throw ProductError::storage();
}

void createDirectory(const QString &path)
{
    rejectLinkedAncestors(path);
    const QString folder = journalFilesStandardized(path);
    QStringList created;   // deepest first
    // Collected before creation, since afterwards nothing would show which folders are new. With
    // only /a present, /a/b/c gives /a/b/c and /a/b.
    for (QString entry = folder; entry != u"/" && !journalFilesLinkStatus(entry); entry = parentOf(entry))
        created.append(entry);
    if (!created.isEmpty())
        ensurePrivateDirectory(folder);
    // Checked again after creation, as a link may have taken a folder's place meanwhile.
    requireDirectory(folder);
    for (const QString &entry : std::as_const(created)) {
        syncDirectory(entry);
        // A new folder's name is an entry in its parent, so it survives a crash only once the
        // parent is flushed too.
        syncDirectory(parentOf(entry));
    }
}

FileDescriptor createExclusive(const QString &path)
{
    // O_EXCL makes an existing entry an error, so a file already there is never reused or
    // truncated.
    FileDescriptor file(
        ::open(encoded(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    // The umask can take bits away from the mode given to open(); fchmod sets exactly 0600.
    if (!file.isValid() || ::fchmod(file.get(), 0600) != 0)
        throw ProductError::storage();
    return file;
}

void reserve(const FileDescriptor &file, qint64 bytes, const QString &folder)
{
    if (bytes <= 0)
        return;
    int result = 0;
    do {
        // KEEP_SIZE leaves the file's reported size unchanged, so sizeOf() does not count reserved
        // space as audio.
        result = ::fallocate(file.get(), FALLOC_FL_KEEP_SIZE, 0, off_t(bytes));
    } while (result != 0 && errno == EINTR);
    // A file system that cannot reserve space is accepted and recording goes on without the
    // reservation; other errors, such as a full disk, are thrown.
    if (result != 0 && errno != EOPNOTSUPP && errno != ENOSYS)
        throw FileError::fromErrno(QStringLiteral("reserve recording space in"), folder, errno);
}

FileDescriptor openRegular(const QString &path, bool writable)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO put at this path; the type check below then
    // refuses it.
    FileDescriptor file(::open(encoded(path).constData(),
                               (writable ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status{};
    // A link count other than 1 means that the file also has another name, through which it could
    // be changed, or has just been deleted.
    if (!file.isValid() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)
        || status.st_nlink != 1)
        throw ProductError::storage();
    return file;
}

void syncDirectory(const QString &folder)
{
    try {
        flushFolder(folder, FolderLink::Refuse);
    } catch (const FileError &) {
        throw ProductError::storage();
    }
}

void write(QByteArrayView bytes, const FileDescriptor &file)
{
    try {
        // The path would only serve the FileError's text, which is dropped below, so it is left
        // empty.
        file.writeAll(bytes, QString());
    } catch (const FileError &) {
        throw ProductError::storage();
    }
}

void removeJournal(const QString &journal)
{
    // The audio goes before the manifest: a deletion cut short must not leave PCM without the
    // manifest that marks it discarded. An audio.pcm already gone is no error, so the deletion can
    // be repeated.
    const QString audio = journal + QStringLiteral("/audio.pcm");
    if (journalFilesLinkStatus(audio) && ::unlink(encoded(audio).constData()) != 0)
        throw FileError::fromErrno(QStringLiteral("delete"), audio, errno);
    removeTree(journal);
}

void writeManifest(const CaptureJournalManifest &manifest, const QString &journal)
{
    const QByteArray json = manifest.encoded();
    replaceThroughStaging(journal + QStringLiteral("/manifest.json"), QStringLiteral(".tmp"),
                          [&json](const FileDescriptor &staging) { write(json, staging); });
}

CaptureJournalManifest readManifest(const QString &journal)
{
    const FileDescriptor file = openRegular(journal + QStringLiteral("/manifest.json"), false);
    struct stat status{};
    if (::fstat(file.get(), &status) != 0 || status.st_size > kMaxManifestBytes)
        throw ProductError::storage();
    // One byte more than allowed, so that a file growing after the size check is noticed: 16385
    // bytes read means too large, 16384 is still accepted.
    QByteArray json(kMaxManifestBytes + 1, '\0');
    qsizetype filled = 0;
    while (filled < json.size()) {
        const ssize_t count = ::read(file.get(), json.data() + filled, size_t(json.size() - filled));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throw ProductError::storage();
        if (count == 0)
            break;
        filled += count;
    }
    if (filled > kMaxManifestBytes)
        throw ProductError::storage();
    json.truncate(filled);
    return CaptureJournalManifest::decoded(json);
}

}
