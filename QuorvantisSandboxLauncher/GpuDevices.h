// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <span>

namespace sandbox_steps {

// The GPU's device files in /dev, which a recognizer asked to use the GPU opens for reading and
// writing: /dev/dri (a folder), /dev/kfd and every /dev/nvidia* there is, at most kMost of them.
// None of them is a terminal.
class GpuDevices {
public:
    static constexpr std::size_t kMost = 24;

    // The ones this system has where `wanted`, none otherwise; none where /dev cannot be listed.
    // Filled in place, as the launcher has no memcpy to copy it with.
    explicit GpuDevices(bool wanted);
    GpuDevices(const GpuDevices &) = delete;
    GpuDevices &operator=(const GpuDevices &) = delete;

    std::span<const char *const> paths() const { return {m_paths, m_count}; }

private:
    static constexpr std::size_t kLongestPath = 64;

    void add(const char *name);

    // Not initialised, which would take a memset: only the first m_count are ever read.
    char m_text[kMost][kLongestPath];
    const char *m_paths[kMost];
    std::size_t m_count = 0;
};

} // namespace sandbox_steps
