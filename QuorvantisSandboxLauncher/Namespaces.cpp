// SPDX-License-Identifier: GPL-3.0-or-later
// The namespaces the launcher enters, and the read-only mounts of a kernel without Landlock.
#include "GpuDevices.h"
#include "SandboxSteps.h"
#include "SystemCalls.h"
#include "WritableFiles.h"

#include <linux/errno.h>
#include <linux/fcntl.h>
#include <linux/limits.h>
#include <linux/mount.h>
#include <linux/sched.h>

#include <iterator>
#include <string_view>

namespace sandbox_steps {
namespace {

bool writeProcFile(const char *path, std::string_view text)
{
    const long descriptor = systemCall(__NR_openat, AT_FDCWD, path, O_WRONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    const long written = systemCall(__NR_write, descriptor, text.data(), text.size());
    systemCall(__NR_close, descriptor);
    return written == long(text.size());
}

// The line of an id map that maps `id` to itself alone: "ID ID 1\n".
class IdentityMapLine {
public:
    explicit IdentityMapLine(unsigned id)
    {
        appendDecimal(id);
        m_text[m_length++] = ' ';
        appendDecimal(id);
        for (const char each : {' ', '1', '\n'})
            m_text[m_length++] = each;
    }

    std::string_view text() const { return {m_text, m_length}; }

private:
    void appendDecimal(unsigned number)
    {
        char digits[10];
        std::size_t count = 0;
        do {
            digits[count++] = char('0' + number % 10);
            number /= 10;
        } while (number != 0);
        while (count > 0)
            m_text[m_length++] = digits[--count];
    }

    char m_text[32];
    std::size_t m_length = 0;
};

bool setMountAttributes(const char *path, mount_attr attributes)
{
    return systemCall(__NR_mount_setattr, AT_FDCWD, path, AT_RECURSIVE, &attributes, sizeof attributes) == 0;
}

// A detached copy of the mount at `path`, from that path's folder or file down, to be mounted
// back over it.
struct MountCopy {
    long tree;
    const char *path;
};

} // namespace

Wall enterNamespaces()
{
    // The ids are read before the unshare: inside, unmapped ids read as the overflow id.
    const auto user = unsigned(systemCall(__NR_getuid));
    const auto group = unsigned(systemCall(__NR_getgid));
    // Some distributions refuse unprivileged user namespaces; then Landlock walls the program in,
    // and the filter keeps it off the network.
    if (systemCall(__NR_unshare, CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return Wall::refused;
    // Others let the namespace be made but refuse its set-up: a security module takes the new
    // namespace's capabilities, so that the id maps or the mounts are refused. The launcher then
    // stays in a namespace it can do nothing with, and goes on as without one.
    constexpr std::string_view kDeny = "deny";
    // An unprivileged process may map its group only after giving up setgroups(2).
    if (!writeProcFile("/proc/self/setgroups", kDeny)
        || !writeProcFile("/proc/self/uid_map", IdentityMapLine(user).text())
        || !writeProcFile("/proc/self/gid_map", IdentityMapLine(group).text())
        || systemCall(__NR_unshare, CLONE_NEWNS) != 0)
        return Wall::failed;
    return Wall::up;
}

bool makeMountsReadOnly(std::span<const char *const> writableFolders, std::span<const char *const> gpuDevices)
{
    MountCopy copies[sandbox_command_line::kMostWritableFolders + std::size(kWritableDevices) + GpuDevices::kMost];
    char workingFolder[PATH_MAX];
    if (writableFolders.size() > sandbox_command_line::kMostWritableFolders || gpuDevices.size() > GpuDevices::kMost
        || systemCall(__NR_getcwd, workingFolder, sizeof workingFolder) < 0)
        return false;
    // Private first, so that no mount of the host's arrives later and the copies below are
    // private too.
    if (!setMountAttributes("/", {.attr_set = 0, .attr_clr = 0, .propagation = MS_PRIVATE, .userns_fd = 0}))
        return false;
    std::size_t copied = 0;
    // True when copied, or (where `mayBeMissing`) when there is nothing at `path`.
    const auto copy = [&copies, &copied](const char *path, bool mayBeMissing) {
        const long tree = systemCall(__NR_open_tree, AT_FDCWD, path, OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC);
        if (tree >= 0)
            copies[copied++] = {tree, path};
        return tree >= 0 || (mayBeMissing && tree == -ENOENT);
    };
    bool copiedAll = true;
    for (const char *folder : writableFolders)
        copiedAll = copiedAll && copy(folder, false);
    // A device this system lacks is no device a program needs.
    for (const std::span<const char *const> devices : {std::span<const char *const>(kWritableDevices), gpuDevices}) {
        for (const char *device : devices)
            copiedAll = copiedAll && copy(device, true);
    }
    // The copies are detached, so this leaves them as they were: writable, with devices.
    bool mounted = copiedAll
        && setMountAttributes("/", {.attr_set = MOUNT_ATTR_RDONLY | MOUNT_ATTR_NODEV, .attr_clr = 0, .propagation = 0,
                                    .userns_fd = 0});
    for (const MountCopy &each : std::span(copies, copied)) {
        mounted = mounted
            && systemCall(__NR_move_mount, each.tree, "", AT_FDCWD, each.path, MOVE_MOUNT_F_EMPTY_PATH) == 0;
        systemCall(__NR_close, each.tree);
    }
    return mounted && systemCall(__NR_chdir, workingFolder) == 0;
}

} // namespace sandbox_steps
