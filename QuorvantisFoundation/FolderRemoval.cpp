// SPDX-License-Identifier: GPL-3.0-or-later
#include "FolderRemoval.h"

#include <QuorvantisFoundation/FileDescriptor.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Deeper folders stay: each level holds a descriptor open while its contents go.
constexpr int kMostFolderDepth = 128;

bool folderRemovalRemoveEntry(int parent, const char *name, int depth);

// The names in the folder open at `folder`, but "." and "..".
std::optional<std::vector<QByteArray>> folderRemovalNames(int folder)
{
    const int listing = fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (listing < 0)
        return std::nullopt;
    DIR *stream = fdopendir(listing);
    if (!stream) {
        close(listing);
        return std::nullopt;
    }
    rewinddir(stream);
    std::vector<QByteArray> names;
    while (const dirent *entry = readdir(stream)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(stream);
    return names;
}

bool folderRemovalRemoveContents(int folder, int depth)
{
    const std::optional<std::vector<QByteArray>> names = folderRemovalNames(folder);
    if (!names)
        return false;
    bool removedAll = true;
    for (const QByteArray &name : *names)
        removedAll = folderRemovalRemoveEntry(folder, name.constData(), depth) && removedAll;
    return removedAll;
}

// The folder `name` of `parent` opened for listing, if it is still the one listed there: first
// without following a link and without any access to it (O_PATH), then made the owner's to list and
// change (a folder of mode 0300 or 0 could be neither) through the descriptor's own /proc entry, and
// opened for listing through that entry too, so that no name is looked up again in between.
FileDescriptor folderRemovalOpenListed(int parent, const char *name, const struct stat &listed)
{
    // A link put in the folder's place meanwhile is not opened (ELOOP, ENOTDIR); another folder
    // moved there is not the one listed.
    const FileDescriptor located(openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened {};
    if (!located.isValid() || fstat(located.get(), &opened) != 0 || opened.st_dev != listed.st_dev
        || opened.st_ino != listed.st_ino)
        return {};
    const QByteArray entry = "/proc/self/fd/" + QByteArray::number(located.get());
    // Where that fails (not the owner, no /proc), the open below says whether the folder can go.
    if ((opened.st_mode & S_IRWXU) != S_IRWXU)
        chmod(entry.constData(), S_IRWXU);
    return FileDescriptor(open(entry.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

bool folderRemovalRemoveEntry(int parent, const char *name, int depth)
{
    struct stat listed {};
    if (fstatat(parent, name, &listed, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(listed.st_mode))
        return unlinkat(parent, name, 0) == 0 || errno == ENOENT;
    if (depth >= kMostFolderDepth)
        return false;
    const FileDescriptor folder = folderRemovalOpenListed(parent, name, listed);
    if (!folder.isValid())
        return false;
    const bool emptied = folderRemovalRemoveContents(folder.get(), depth + 1);
    return emptied && (unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT);
}

} // namespace

bool removeFolderTree(const QString &path) noexcept
{
    try {
        const QFileInfo info(path);
        const QByteArray parentPath = QFile::encodeName(info.absolutePath());
        const QByteArray name = QFile::encodeName(info.fileName());
        if (name.isEmpty())
            return false;
        const FileDescriptor parent(open(parentPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!parent.isValid())
            return errno == ENOENT;
        struct stat listed {};
        if (fstatat(parent.get(), name.constData(), &listed, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT;
        // A link at `path` itself is not the caller's folder: it stays, and so does what it names.
        return S_ISDIR(listed.st_mode) && folderRemovalRemoveEntry(parent.get(), name.constData(), 0);
    } catch (...) {
        return false;
    }
}
