// SPDX-License-Identifier: GPL-3.0-or-later
// The namespaces the launcher enters, and what it mounts inside them.
#include "SandboxSteps.h"
#include "WritableFiles.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace sandbox_steps {
namespace {

bool writeProcFile(const char *path, const char *text)
{
    const int descriptor = open(path, O_WRONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    const size_t length = std::strlen(text);
    const ssize_t written = write(descriptor, text, length);
    close(descriptor);
    return written == static_cast<ssize_t>(length);
}

bool setMountAttributes(const char *path, mount_attr attributes)
{
    return mount_setattr(AT_FDCWD, path, AT_RECURSIVE, &attributes, sizeof attributes) == 0;
}

// A detached copy of the mount at `path`, from that path's folder or file down, to be mounted
// back over it.
struct MountCopy {
    int tree;
    const char *path;
};

} // namespace

Wall enterNetworkNamespaces()
{
    // The ids are read before the unshare: inside, unmapped ids read as the overflow id.
    const uid_t user = getuid();
    const gid_t group = getgid();
    // Some distributions refuse unprivileged user namespaces; then Landlock walls the program in,
    // and the filter keeps it off the network.
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return Wall::refused;
    char userMap[64];
    char groupMap[64];
    std::snprintf(userMap, sizeof userMap, "%u %u 1\n", user, user);
    std::snprintf(groupMap, sizeof groupMap, "%u %u 1\n", group, group);
    // An unprivileged process may map its group only after giving up setgroups(2).
    if (!writeProcFile("/proc/self/setgroups", "deny") || !writeProcFile("/proc/self/uid_map", userMap)
        || !writeProcFile("/proc/self/gid_map", groupMap))
        return Wall::failed;
    return Wall::up;
}

bool enterReadOnlyMountNamespace(const std::vector<const char *> &writableFolders)
{
    char workingFolder[PATH_MAX];
    if (getcwd(workingFolder, sizeof workingFolder) == nullptr || unshare(CLONE_NEWNS) != 0)
        return false;
    // Private first, so that no mount of the host's arrives later and the copies below are
    // private too.
    if (!setMountAttributes("/", {.attr_set = 0, .attr_clr = 0, .propagation = MS_PRIVATE, .userns_fd = 0}))
        return false;
    std::vector<MountCopy> copies;
    const auto copy = [&copies](const char *path) {
        const int tree = open_tree(AT_FDCWD, path, OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC);
        if (tree >= 0)
            copies.push_back({tree, path});
        return tree >= 0;
    };
    bool copied = true;
    for (const char *folder : writableFolders)
        copied = copied && copy(folder);
    // A device this system lacks is no device a program needs.
    for (const char *device : kWritableDevices)
        copied = copied && (copy(device) || errno == ENOENT);
    // The copies are detached, so this leaves them as they were: writable, with devices.
    bool mounted = copied
        && setMountAttributes("/", {.attr_set = MOUNT_ATTR_RDONLY | MOUNT_ATTR_NODEV, .attr_clr = 0, .propagation = 0,
                                    .userns_fd = 0});
    for (const MountCopy &each : copies) {
        mounted = mounted && move_mount(each.tree, "", AT_FDCWD, each.path, MOVE_MOUNT_F_EMPTY_PATH) == 0;
        close(each.tree);
    }
    return mounted && chdir(workingFolder) == 0;
}

} // namespace sandbox_steps
