// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocalRecognitionFile.h"

#include <QuorvantisFoundation/FileDescriptor.h>
#include <QuorvantisFoundation/Sha256.h>

#include <QuorvantisLocalIntegration/errors/LocalTranscriptionError.h>

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Both limits apply only to the walk in openWithoutSymlinks, and the length counts UTF-8 bytes,
// not characters.
constexpr qsizetype kMaximumPathBytes = 1023;
constexpr qsizetype kMaximumComponents = 128;
// O_NONBLOCK keeps the opening of a FIFO from waiting for a writer; withFile then refuses it as no
// regular file. O_NOFOLLOW refuses a link only as the last component, which is why links higher up
// need the walk below.
constexpr int kFileFlags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
constexpr int kFolderFlags = kFileFlags | O_DIRECTORY;

// Every refusal in this file is the same audio error, whatever the file holds.
// LocalCompletedRecognition::matches relies on that type to turn a failed read into a mismatch.
[[noreturn]] void localRecognitionFileRefuse()
{
    throw LocalTranscriptionError(LocalTranscriptionError::Case::audio);
}

// A folder passed through on the way to a file, by path and identity.
struct FolderIdentity {
    QByteArray path;
    dev_t device;
    ino_t inode;

    // lstat does not follow links, so a folder swapped for a link to itself also counts as
    // changed. Times are not compared: adding a file to the folder is no change.
    bool unchanged() const
    {
        struct stat status {};
        return lstat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_dev == device
            && status.st_ino == inode;
    }
};

// Records the folder open at `descriptor`, which must be what `path` names, itself no link.
FolderIdentity remember(const FileDescriptor &descriptor, const QByteArray &path)
{
    // The descriptor and the path are looked up separately and must agree on device and inode.
    // Otherwise the path was pointed elsewhere after the folder was opened, and the later
    // unchanged() would watch the wrong one.
    struct stat opened {};
    struct stat named {};
    if (fstat(descriptor.get(), &opened) != 0 || !S_ISDIR(opened.st_mode) || lstat(path.constData(), &named) != 0
        || !S_ISDIR(named.st_mode) || named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)
        localRecognitionFileRefuse();
    return {path, opened.st_dev, opened.st_ino};
}

// Opens `path` one component at a time, following no link anywhere; the folders passed through
// are added to `folders`.
FileDescriptor openWithoutSymlinks(const QString &path, std::vector<FolderIdentity> &folders)
{
    const QByteArray bytes = path.toUtf8();
    // The path must be absolute because the walk starts at "/". A zero byte would end the name
    // early in the system calls, which would then open another file than the one asked for.
    if (!bytes.startsWith('/') || bytes.contains('\0') || bytes.size() > kMaximumPathBytes)
        localRecognitionFileRefuse();
    const QList<QByteArray> components = bytes.split('/');
    QList<QByteArray> names;
    // Repeated and trailing slashes leave empty pieces, which are dropped: "/a//b/" gives "a" and
    // "b".
    for (const QByteArray &component : components)
        if (!component.isEmpty())
            names.append(component);
    if (names.isEmpty() || names.size() > kMaximumComponents)
        localRecognitionFileRefuse();
    // Refused so that each name is exactly one step down from the folder before it.
    for (const QByteArray &name : names)
        if (name == "." || name == "..")
            localRecognitionFileRefuse();

    FileDescriptor folder(open("/", kFolderFlags));
    if (!folder.isValid())
        localRecognitionFileRefuse();
    QByteArray current("/");
    folders.push_back(remember(folder, current));
    // Stops before the last name, which is the file. For "/a/b/c.bin" it records "/", "/a" and
    // "/a/b", then c.bin is opened in the last. Each step starts from the folder already open, so
    // renaming one higher up cannot divert it.
    for (qsizetype index = 0; index + 1 < names.size(); ++index) {
        FileDescriptor next(openat(folder.get(), names[index].constData(), kFolderFlags));
        if (!next.isValid())
            localRecognitionFileRefuse();
        folder = std::move(next);
        current = (current == "/" ? current : current + '/') + names[index];
        folders.push_back(remember(folder, current));
    }
    FileDescriptor file(openat(folder.get(), names.last().constData(), kFileFlags));
    if (!file.isValid())
        localRecognitionFileRefuse();
    return file;
}

// Reads exactly `size` bytes into `buffer`, retrying interruptions; false on an error or an early end.
bool readFully(int descriptor, char *buffer, qint64 size)
{
    qint64 filled = 0;
    while (filled < size) {
        const ssize_t got = ::read(descriptor, buffer + filled, size_t(size - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        filled += got;
    }
    return true;
}

} // namespace

// The change time is kept beside the modification time because a program can set the latter back
// but not the former. The access time is left out, since reading the file may alter it.
LocalRecognitionFile::Metadata LocalRecognitionFile::Metadata::of(const struct stat &status)
{
    return {.device = quint64(status.st_dev),
            .inode = quint64(status.st_ino),
            .bytes = qint64(status.st_size),
            .mode = quint32(status.st_mode),
            .modifiedSeconds = qint64(status.st_mtim.tv_sec),
            .modifiedNanos = qint64(status.st_mtim.tv_nsec),
            .changedSeconds = qint64(status.st_ctim.tv_sec),
            .changedNanos = qint64(status.st_ctim.tv_nsec)};
}

// Hashes the file in chunks, so its size does not decide how much memory is used. The result is
// built only after withFile has found the file the same before and after, so digest and metadata
// describe the same contents.
LocalRecognitionFile LocalRecognitionFile::fingerprint(const QUrl &url, const CancellationCheck &cancellationCheck)
{
    QByteArray digest;
    const Metadata metadata = withFile(url, kMaximumBytes, false, [&](int descriptor, const Metadata &opened) {
        Sha256 hash;
        std::vector<char> buffer(kChunkBytes);
        // Reads just the size seen at opening. An end before that means the file shrank and is
        // refused; an interrupted read takes nothing off `remaining` and is tried again, after
        // another cancellation check.
        for (qint64 remaining = opened.bytes; remaining > 0;) {
            if (cancellationCheck)
                cancellationCheck();
            const ssize_t got = ::read(descriptor, buffer.data(), size_t(std::min<qint64>(remaining, kChunkBytes)));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                localRecognitionFileRefuse();
            hash.addData(QByteArrayView(buffer.data(), got));
            remaining -= got;
        }
        // One byte more means the file grew while it was read.
        for (;;) {
            char probe = 0;
            const ssize_t got = ::read(descriptor, &probe, 1);
            if (got < 0 && errno == EINTR)
                continue;
            if (got != 0)
                localRecognitionFileRefuse();
            break;
        }
        digest = hash.result();
    });
    return {.url = url, .metadata = metadata, .sha256 = digest};
}

// Compares metadata only and hashes nothing, so it is cheap enough to repeat. A link now standing
// at the path fails, even one that leads to the same file.
bool LocalRecognitionFile::unchanged() const
{
    struct stat status {};
    return lstat(QFile::encodeName(url.toLocalFile()).constData(), &status) == 0 && S_ISREG(status.st_mode)
        && Metadata::of(status) == metadata;
}

// Opens and checks the file, lets `body` read it through the descriptor, then checks again. What
// `body` gathered counts only if this returns: a change noticed afterwards throws, and callers
// must drop their result.
LocalRecognitionFile::Metadata LocalRecognitionFile::withFile(const QUrl &url, qint64 maximumBytes,
                                                              bool rejectSymlinkAncestors, const Body &body)
{
    if (!url.isLocalFile())
        localRecognitionFileRefuse();
    const QString path = url.toLocalFile();
    std::vector<FolderIdentity> folders;
    // Without the walk, only a link as the last component is refused and `folders` stays empty, so
    // the folder check at the end has nothing to do.
    const FileDescriptor file = rejectSymlinkAncestors
        ? openWithoutSymlinks(path, folders)
        : FileDescriptor(open(QFile::encodeName(path).constData(), kFileFlags));
    if (!file.isValid())
        localRecognitionFileRefuse();
    struct stat opened {};
    // Asked of the open descriptor, not the path, so the answer is about the file that `body` will
    // read. An empty file is refused too.
    if (fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_size < 1 || opened.st_size > maximumBytes)
        localRecognitionFileRefuse();
    const Metadata metadata = Metadata::of(opened);
    body(file.get(), metadata);

    struct stat after {};
    struct stat named {};
    // fstat finds a file written to in place; lstat finds a path that now names another file, such
    // as one renamed over it, while the open one stayed the same.
    if (fstat(file.get(), &after) != 0 || Metadata::of(after) != metadata
        || lstat(QFile::encodeName(path).constData(), &named) != 0 || Metadata::of(named) != metadata)
        localRecognitionFileRefuse();
    for (const FolderIdentity &folder : folders)
        if (!folder.unchanged())
            localRecognitionFileRefuse();
    return metadata;
}

QByteArray LocalRecognitionFile::read(const QUrl &url, qint64 maximumBytes)
{
    QByteArray contents;
    withFile(url, maximumBytes, false, [&contents](int descriptor, const Metadata &metadata) {
        // The size was held to `maximumBytes` before this runs, which bounds the allocation. The
        // buffer starts uninitialized and is handed over only once it is filled completely. A file
        // that grows meanwhile is caught by withFile's second look at its size.
        QByteArray buffer(metadata.bytes, Qt::Uninitialized);
        if (!readFully(descriptor, buffer.data(), metadata.bytes))
            localRecognitionFileRefuse();
        contents = std::move(buffer);
    });
    return contents;
}
