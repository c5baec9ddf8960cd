// SPDX-License-Identifier: GPL-3.0-or-later
#include "FolderRemoval.h"

#include <QuorvantisFoundation/FileDescriptor.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The most folders the walk holds open at once, each with a descriptor and a frame of its own: a
// folder this deep below the one removed is first moved up into it, and emptied by a later pass.
constexpr int kMostOpenDepth = 32;

// One removal: the folder removed, into which folders too deep to open where they are go, and
// whether a pass has moved one there, so that another pass is due.
struct FolderRemovalWalk {
    int top = -1;
    unsigned movedCount = 0;
    bool moved = false;
};

bool folderRemovalRemoveEntry(FolderRemovalWalk &walk, int parent, const char *name, int depth);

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

bool folderRemovalRemoveContents(FolderRemovalWalk &walk, int folder, int depth)
{
    const std::optional<std::vector<QByteArray>> names = folderRemovalNames(folder);
    if (!names)
        return false;
    bool removedAll = true;
    for (const QByteArray &name : *names)
        removedAll = folderRemovalRemoveEntry(walk, folder, name.constData(), depth) && removedAll;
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

// Moves the folder `name` of `parent`, once made its owner's to change (moving a folder to another
// parent changes its ".."), into the folder removed under a name of its own, where a later pass
// empties it. A link put in its place meanwhile is moved itself, and removed as a link.
bool folderRemovalMoveUp(FolderRemovalWalk &walk, int parent, const char *name, const struct stat &listed)
{
    if (!folderRemovalOpenListed(parent, name, listed).isValid())
        return false;
    for (;;) {
        char movedName[32];
        std::snprintf(movedName, sizeof movedName, ".deep-%u", walk.movedCount++);
        if (renameat2(parent, name, walk.top, movedName, RENAME_NOREPLACE) == 0) {
            walk.moved = true;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
}

// True when the entry is gone; false when it stays, or was moved up for a later pass.
bool folderRemovalRemoveEntry(FolderRemovalWalk &walk, int parent, const char *name, int depth)
{
    struct stat listed {};
    if (fstatat(parent, name, &listed, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(listed.st_mode))
        return unlinkat(parent, name, 0) == 0 || errno == ENOENT;
    if (depth >= kMostOpenDepth) {
        folderRemovalMoveUp(walk, parent, name, listed);
        return false;
    }
    const FileDescriptor folder = folderRemovalOpenListed(parent, name, listed);
    if (!folder.isValid())
        return false;
    const bool emptied = folderRemovalRemoveContents(walk, folder.get(), depth + 1);
    return emptied && (unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT);
}

// Empties the folder open at `top`, pass after pass for as long as a pass moved a folder up.
bool folderRemovalEmpty(int top)
{
    FolderRemovalWalk walk{.top = top};
    for (;;) {
        walk.moved = false;
        if (folderRemovalRemoveContents(walk, top, 1))
            return true;
        if (!walk.moved)
            return false;
    }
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
        if (!S_ISDIR(listed.st_mode))
            return false;
        const FileDescriptor top = folderRemovalOpenListed(parent.get(), name.constData(), listed);
        return top.isValid() && folderRemovalEmpty(top.get())
            && (unlinkat(parent.get(), name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT);
    } catch (...) {
        return false;
    }
}
