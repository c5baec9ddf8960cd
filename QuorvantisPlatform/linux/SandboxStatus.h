// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

// The status pipe between the sandbox launcher (quorvantis-sandbox-launcher) and the process that
// spawns it. The spawner hands the pipe's write end to the launcher as descriptor 3; the launcher
// marks it close-on-exec, so the pipe reaches end of file once the program it starts is running,
// and a program never sees it. Each byte is a walls byte or one of the values below.
namespace sandbox_status {

inline constexpr int kDescriptor = 3;

// The walls around a program.
struct Walls {
    bool namespaces = false; // new user, network and mount namespaces, set up, with the run folder in memory
    int landlockAbi = 0;     // the ABI version of the kernel's Landlock with a domain in force; 0 for none
    bool filter = false;     // the system-call filter, signals included

    bool operator==(const Walls &) const = default;
};

// Where there is no Landlock, the namespaces keep the program's changes in its folders by mounting
// everything else read-only.
inline constexpr bool hasReadOnlyMounts(const Walls &walls)
{
    return walls.namespaces && walls.landlockAbi == 0;
}

// Written before the exec: which walls are up. The high bit marks a walls byte (the other values
// are ASCII), then one bit for the filter, one for the namespaces, and five for Landlock's ABI
// version, which saturates at 31.
inline constexpr char wallsByte(const Walls &walls)
{
    const int abi = walls.landlockAbi < 31 ? walls.landlockAbi : 31;
    return static_cast<char>(0x80 | (walls.filter ? 0x40 : 0) | (walls.namespaces ? 0x20 : 0) | abi);
}

inline constexpr std::optional<Walls> wallsFromByte(char byte)
{
    const int bits = static_cast<unsigned char>(byte);
    if ((bits & 0x80) == 0)
        return std::nullopt;
    return Walls{.namespaces = (bits & 0x20) != 0, .landlockAbi = bits & 0x1f, .filter = (bits & 0x40) != 0};
}

// Written instead of running anything: a set-up step failed.
inline constexpr char kSetupFailed = 'S';
// Written instead of running anything: the kernel refused both a user namespace (or its set-up:
// the id maps, the mount namespace, the run folder in memory) and Landlock, so nothing but the
// filter would have kept the program from the user's files and other processes.
inline constexpr char kFilterAlone = 'R';
// Written after the walls byte: the exec itself failed.
inline constexpr char kExecFailed = 'E';

} // namespace sandbox_status
