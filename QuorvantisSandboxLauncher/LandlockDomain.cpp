// SPDX-License-Identifier: GPL-3.0-or-later
// The launcher's Landlock domain.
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

// Every way of changing the file system that the ABI can refuse. Reading, listing and executing
// are not among them, so they stay open everywhere; neither are device ioctls (ABI 5). With
// ABI 1, a rename or link into another folder is refused everywhere.
std::uint64_t changesHandledAt(int abi)
{
    std::uint64_t changes = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR
        | LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR
        | LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO
        | LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
    if (abi >= 2)
        changes |= LANDLOCK_ACCESS_FS_REFER;
    if (abi >= 3)
        changes |= LANDLOCK_ACCESS_FS_TRUNCATE;
    return changes;
}

// Grants `access` on `path` and everything beneath it; true when granted, or (where
// `mayBeMissing`) when there is nothing at `path`.
bool allow(long ruleset, const char *path, std::uint64_t access, bool mayBeMissing)
{
    const long opened = systemCall(__NR_openat, AT_FDCWD, path, O_PATH | O_CLOEXEC);
    if (opened < 0)
        return mayBeMissing && opened == -ENOENT;
    const landlock_path_beneath_attr rule{.allowed_access = access, .parent_fd = int(opened)};
    const bool added = systemCall(__NR_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) == 0;
    systemCall(__NR_close, opened);
    return added;
}

bool restrictSelf(const LandlockRulesetAttributes &attributes, std::span<const char *const> writableFolders)
{
    const long ruleset = systemCall(__NR_landlock_create_ruleset, &attributes, sizeof attributes, 0);
    if (ruleset < 0)
        return false;
    // Socket files stay refused in the writable folders too, and so do device files.
    const std::uint64_t inFolders = attributes.handledAccessFs
        & ~(LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_BLOCK);
    bool allowed = true;
    for (const char *folder : writableFolders)
        allowed = allowed && allow(ruleset, folder, inFolders, false);
    // A device this system lacks is no device a program needs.
    for (const char *device : kWritableDevices)
        allowed = allowed && allow(ruleset, device, LANDLOCK_ACCESS_FS_WRITE_FILE, true);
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

LandlockDomain enterLandlockDomain(int abi, std::span<const char *const> writableFolders)
{
    if (abi == 0)
        return {};
    LandlockRulesetAttributes attributes{.handledAccessFs = changesHandledAt(abi)};
    if (abi >= 4)
        attributes.handledAccessNet = LANDLOCK_ACCESS_NET_BIND_TCP | LANDLOCK_ACCESS_NET_CONNECT_TCP;
    if (abi >= 6)
        attributes.scoped = LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET | LANDLOCK_SCOPE_SIGNAL;
    return {.wall = restrictSelf(attributes, writableFolders) ? Wall::up : Wall::failed, .abi = abi};
}

} // namespace sandbox_steps
