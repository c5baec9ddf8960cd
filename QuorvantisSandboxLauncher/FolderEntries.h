// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SystemCalls.h"

#include <linux/fcntl.h>

#include <cstdint>

namespace sandbox_steps {

// An entry as getdents64 lays it out.
struct FolderEntry {
    // The types of `type` the launcher tells apart (the C library's DT_REG and DT_LNK).
    static constexpr unsigned char kFile = 8;
    static constexpr unsigned char kLink = 10;

    std::uint64_t inode;
    std::int64_t offset;
    unsigned short length;
    unsigned char type; // kFile, kLink, a folder and the rest; 0 where the file system does not say
    char name[1];       // the name, null-terminated, runs past the struct
};

// Calls visit(folder, entry) for each entry of the folder at `path` (relative to the folder open at
// `at`, or AT_FDCWD) but "." and "..", with the folder open at `folder`; false when the folder could
// not be listed.
template<typename Visit>
bool forEachEntry(long at, const char *path, Visit visit)
{
    const long folder = systemCall(__NR_openat, at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return false;
    alignas(FolderEntry) char entries[2048];
    long listed = 0;
    while ((listed = systemCall(__NR_getdents64, folder, entries, sizeof entries)) > 0) {
        for (long at = 0; at < listed;) {
            const auto *entry = reinterpret_cast<const FolderEntry *>(entries + at);
            const char *name = entry->name;
            const bool dots = name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
            if (!dots)
                visit(folder, *entry);
            at += entry->length;
        }
    }
    systemCall(__NR_close, folder);
    return listed == 0;
}

} // namespace sandbox_steps
