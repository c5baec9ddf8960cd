// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReplaceableCopy.h"

#include "UpdaterError.h"

#include <QFile>
#include <QFileInfo>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {
// Decides whether the running copy's file can be swapped for a new one. The file is tested first
// and its folder second, since a rename needs write permission on the folder, not on the file.
// Every failed test ends in the same error, whatever its cause.
[[noreturn]] void refuse()
{
    throw UpdaterError::ofUpdater(UpdaterError::failed, QStringLiteral("This copy of Quorvantis cannot update itself."));
}

bool isInOwnGroups(gid_t group)
{
    // getgroups() may leave out the effective group, so it is compared on its own.
    if (group == ::getegid())
        return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int read = ::getgroups(count, groups.data());
    return read > 0 && std::find(groups.begin(), groups.begin() + read, group) != groups.begin() + read;
}

// Decided by the folder's mode, the same for every user, the superuser too.
bool isWritableFolder(const struct stat &folder, uid_t user)
{
    if (!S_ISDIR(folder.st_mode))
        return false;
    // The first class that matches decides alone: a folder of mode 0577 owned by `user` is refused
    // although group and others may write.
    if (folder.st_uid == user)
        return folder.st_mode & S_IWUSR;
    if (isInOwnGroups(folder.st_gid))
        return folder.st_mode & S_IWGRP;
    return folder.st_mode & S_IWOTH;
}
}

void checkReplaceableCopy(const QString &path, uid_t user)
{
    if (path.isEmpty() || !QFileInfo(path).isAbsolute())
        refuse();
    struct stat copy{};
    // lstat() does not follow a link, so a link fails S_ISREG here.
    if (::lstat(QFile::encodeName(path).constData(), &copy) != 0 || !S_ISREG(copy.st_mode) || copy.st_uid != user)
        refuse();
    struct stat folder{};
    if (::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &folder) != 0
        || !isWritableFolder(folder, user))
        refuse();
}
