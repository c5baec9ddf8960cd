// SPDX-License-Identifier: GPL-3.0-or-later
// The run folder: its outputs, and the file system in memory it becomes where the run has a mount
// namespace of its own.
#include "FolderEntries.h"
#include "SandboxSteps.h"
#include "SystemCalls.h"
#include "Texts.h"

#include <QuorvantisPlatform/linux/SandboxLimits.h>

#include <asm/stat.h>
#include <linux/fcntl.h>
#include <linux/mount.h>

#include <array>

namespace sandbox_steps {
namespace {

// `number` in decimal, null-terminated, made at compile time.
constexpr std::array<char, 24> decimalText(unsigned long number)
{
    std::array<char, 24> reversed{};
    std::size_t count = 0;
    do {
        reversed[count++] = char('0' + number % 10);
        number /= 10;
    } while (number != 0);
    std::array<char, 24> text{};
    for (std::size_t index = 0; index < count; ++index)
        text[index] = reversed[count - 1 - index];
    return text;
}

constexpr std::array<char, 24> kSizeText = decimalText(sandbox_limits::kMostWrittenBytes);
// Every file of a file system in memory, empty or not, takes kernel memory of its own.
constexpr std::array<char, 24> kMostFilesText = decimalText(16384);

bool isOutput(const char *name, std::span<const char *const> outputs)
{
    for (const char *output : outputs) {
        if (isText(name, output))
            return true;
    }
    return false;
}

// Whether the entry of the folder open at `folder` is a file, asked of the file itself where the
// file system does not say.
bool isFile(long folder, const FolderEntry &entry)
{
    if (entry.type != 0)
        return entry.type == FolderEntry::kFile;
    // The kernel's S_IFMT and S_IFREG, which its headers leave to the C library's.
    constexpr unsigned long kType = 0170000;
    constexpr unsigned long kRegular = 0100000;
    struct stat status; // filled by the kernel
    return systemCall(__NR_newfstatat, folder, entry.name, &status, AT_SYMLINK_NOFOLLOW) == 0
        && (status.st_mode & kType) == kRegular;
}

// A new tmpfs of the run's size mounted over `folder`; the descriptor of its root, or a negative
// errno.
long mountMemoryFileSystem(const char *folder)
{
    const long context = systemCall(__NR_fsopen, "tmpfs", FSOPEN_CLOEXEC);
    if (context < 0)
        return context;
    const auto set = [context](const char *key, const char *value) {
        return systemCall(__NR_fsconfig, context, FSCONFIG_SET_STRING, key, value, 0) == 0;
    };
    const bool created = set("size", kSizeText.data()) && set("nr_inodes", kMostFilesText.data()) && set("mode", "0700")
        && systemCall(__NR_fsconfig, context, FSCONFIG_CMD_CREATE, nullptr, nullptr, 0) == 0;
    const long mount = created ? systemCall(__NR_fsmount, context, FSMOUNT_CLOEXEC, MOUNT_ATTR_NOSUID | MOUNT_ATTR_NODEV) : -1;
    systemCall(__NR_close, context);
    if (mount < 0)
        return mount;
    if (systemCall(__NR_move_mount, mount, "", AT_FDCWD, folder, MOVE_MOUNT_F_EMPTY_PATH) != 0) {
        systemCall(__NR_close, mount);
        return -1;
    }
    return mount;
}

// The file `name` of the folder open at `own` mounted over a new file of that name in the folder
// open at `memory`; read-only unless `writable`.
bool mountFile(long own, const char *name, long memory, bool writable)
{
    const long point = systemCall(__NR_openat, memory, name, O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (point < 0)
        return false;
    systemCall(__NR_close, point);
    const long copy = systemCall(__NR_open_tree, own, name, OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC | AT_SYMLINK_NOFOLLOW);
    if (copy < 0)
        return false;
    mount_attr readOnly{.attr_set = MOUNT_ATTR_RDONLY, .attr_clr = 0, .propagation = 0, .userns_fd = 0};
    const bool mounted = (writable || systemCall(__NR_mount_setattr, copy, "", AT_EMPTY_PATH, &readOnly, sizeof readOnly) == 0)
        && systemCall(__NR_move_mount, copy, "", memory, name, MOVE_MOUNT_F_EMPTY_PATH) == 0;
    systemCall(__NR_close, copy);
    return mounted;
}

} // namespace

bool makeOutputs(const char *runFolder, std::span<const char *const> outputs)
{
    const long folder = systemCall(__NR_openat, AT_FDCWD, runFolder, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return false;
    bool made = true;
    for (const char *output : outputs) {
        // Opened for reading, so that its closing tells a watcher of the folder of no write.
        const long file = systemCall(__NR_openat, folder, output, O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        made = made && file >= 0;
        if (file >= 0)
            systemCall(__NR_close, file);
    }
    systemCall(__NR_close, folder);
    return made;
}

Wall mountRunFolder(const char *runFolder, std::span<const char *const> outputs)
{
    // Opened before the new file system hides what the folder holds.
    const long own = systemCall(__NR_openat, AT_FDCWD, runFolder, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (own < 0)
        return Wall::failed;
    const long memory = mountMemoryFileSystem(runFolder);
    if (memory < 0) {
        systemCall(__NR_close, own);
        return Wall::refused;
    }
    bool mounted = true;
    // Only files: a folder of the caller's in the run folder is not the program's.
    mounted = forEachEntry(own, ".", [memory, outputs, &mounted](long folder, const FolderEntry &entry) {
        if (isFile(folder, entry))
            mounted = mounted && mountFile(folder, entry.name, memory, isOutput(entry.name, outputs));
    }) && mounted;
    systemCall(__NR_close, own);
    systemCall(__NR_close, memory);
    return mounted && systemCall(__NR_chdir, runFolder) == 0 ? Wall::up : Wall::failed;
}

} // namespace sandbox_steps
