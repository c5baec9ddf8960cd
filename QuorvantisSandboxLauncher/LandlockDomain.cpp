// SPDX-License-Identifier: GPL-3.0-or-later
// The launcher's Landlock domain.
#include "FolderEntries.h"
#include "SandboxSteps.h"
#include "SystemCalls.h"
#include "WritableFiles.h"

#include <linux/errno.h>
#include <linux/fcntl.h>
#include <linux/landlock.h>

#include <cstdint>

// What Debian 12's kernel headers lack of Landlock's interface, with the ABI version that brought
// each.
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14) // ABI 3
#endif
#ifndef LANDLOCK_ACCESS_NET_BIND_TCP
#define LANDLOCK_ACCESS_NET_BIND_TCP (1ULL << 0) // ABI 4
#define LANDLOCK_ACCESS_NET_CONNECT_TCP (1ULL << 1) // ABI 4
#endif
#ifndef LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET
#define LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET (1ULL << 0) // ABI 6
#define LANDLOCK_SCOPE_SIGNAL (1ULL << 1) // ABI 6
#endif

namespace sandbox_steps {
namespace {

// The kernel's struct landlock_ruleset_attr as of ABI 6; Debian 12's has the first field only. A
// kernel of an older ABI takes the longer struct as long as the fields it does not know are 0.
struct LandlockRulesetAttributes {
    std::uint64_t handledAccessFs = 0;
    std::uint64_t handledAccessNet = 0; // ABI 4
    std::uint64_t scoped = 0;           // ABI 6
};

// Reading, listing and executing, which the domain handles so that it can leave the terminals
// out; and every way of changing the file system that the ABI can refuse. Device ioctls (ABI 5)
// are not among them: a device the program cannot open, it cannot send an ioctl either. With
// ABI 1, a rename or link into another folder is refused everywhere.
constexpr std::uint64_t kReading = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR | LANDLOCK_ACCESS_FS_EXECUTE;

std::uint64_t accessHandledAt(int abi)
{
    std::uint64_t access = kReading | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR
        | LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR
        | LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO
        | LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
    if (abi >= 2)
        access |= LANDLOCK_ACCESS_FS_REFER;
    if (abi >= 3)
        access |= LANDLOCK_ACCESS_FS_TRUNCATE;
    return access;
}

// What a rule on a file, rather than a folder, may grant.
constexpr std::uint64_t kFileAccess = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_WRITE_FILE
    | LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_TRUNCATE;

// Grants `access` on what `opened` is and everything beneath it; on a file (or a link), only the
// part of `access` a file takes.
bool addRule(long ruleset, long opened, std::uint64_t access)
{
    const auto add = [ruleset, opened](std::uint64_t granted) {
        const landlock_path_beneath_attr rule{.allowed_access = granted, .parent_fd = int(opened)};
        return systemCall(__NR_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
    };
    const long added = add(access);
    return added == 0 || (added == -EINVAL && add(access & kFileAccess) == 0);
}

// Grants `access` on `path` (relative to `folder`) and everything beneath it; true when granted,
// or (where `mayBeMissing`) when there is nothing at `path`.
bool allow(long ruleset, long folder, const char *path, std::uint64_t access, bool mayBeMissing, int openFlags = 0)
{
    const long opened = systemCall(__NR_openat, folder, path, O_PATH | O_CLOEXEC | openFlags);
    if (opened < 0)
        return mayBeMissing && opened == -ENOENT;
    const bool added = addRule(ruleset, opened, access);
    systemCall(__NR_close, opened);
    return added;
}

bool isDev(const char *name)
{
    return name[0] == 'd' && name[1] == 'e' && name[2] == 'v' && name[3] == '\0';
}

// Reading everywhere but /dev: every entry of the root folder but /dev and its links (what a link
// there names has a rule of its own, and a rule on a link would grant nothing beneath it); listing
// any folder, which shows names alone. An entry made in the root folder later is not readable.
bool allowReadingButDevices(long ruleset)
{
    bool allowed = allow(ruleset, AT_FDCWD, "/", LANDLOCK_ACCESS_FS_READ_DIR, false);
    const bool listed = forEachEntry(AT_FDCWD, "/", [ruleset, &allowed](long root, const FolderEntry &entry) {
        const std::uint64_t access = entry.type == FolderEntry::kFile ? kReading & kFileAccess : kReading;
        if (entry.type != FolderEntry::kLink && !isDev(entry.name))
            allowed = allowed && allow(ruleset, root, entry.name, access, true, O_NOFOLLOW);
    });
    return listed && allowed;
}

bool restrictSelf(const LandlockRulesetAttributes &attributes, std::span<const char *const> writableFolders,
                  std::span<const char *const> gpuDevices)
{
    const long ruleset = systemCall(__NR_landlock_create_ruleset, &attributes, sizeof attributes, 0);
    if (ruleset < 0)
        return false;
    // Socket files stay refused in the writable folders too, and so do device files.
    const std::uint64_t inFolders = attributes.handledAccessFs
        & ~(LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_BLOCK);
    constexpr std::uint64_t kDeviceUse = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_WRITE_FILE;
    bool allowed = allowReadingButDevices(ruleset);
    for (const char *folder : writableFolders)
        allowed = allowed && allow(ruleset, AT_FDCWD, folder, inFolders, false);
    // A device this system lacks is no device a program needs. Of the GPU's, /dev/dri is a folder,
    // which its users list.
    for (const char *device : kWritableDevices)
        allowed = allowed && allow(ruleset, AT_FDCWD, device, kDeviceUse, true);
    for (const char *device : gpuDevices)
        allowed = allowed && allow(ruleset, AT_FDCWD, device, kDeviceUse | LANDLOCK_ACCESS_FS_READ_DIR, true);
    const bool restricted = allowed && systemCall(__NR_landlock_restrict_self, ruleset, 0) == 0;
    systemCall(__NR_close, ruleset);
    return restricted;
}

} // namespace

int landlockAbi()
{
    const long version = systemCall(__NR_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return version > 0 ? int(version) : 0;
}

LandlockDomain enterLandlockDomain(int abi, std::span<const char *const> writableFolders,
                                   std::span<const char *const> gpuDevices)
{
    if (abi == 0)
        return {};
    LandlockRulesetAttributes attributes{.handledAccessFs = accessHandledAt(abi)};
    if (abi >= 4)
        attributes.handledAccessNet = LANDLOCK_ACCESS_NET_BIND_TCP | LANDLOCK_ACCESS_NET_CONNECT_TCP;
    if (abi >= 6)
        attributes.scoped = LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET | LANDLOCK_SCOPE_SIGNAL;
    return {.wall = restrictSelf(attributes, writableFolders, gpuDevices) ? Wall::up : Wall::failed, .abi = abi};
}

} // namespace sandbox_steps
