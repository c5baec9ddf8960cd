// SPDX-License-Identifier: GPL-3.0-or-later
#include "GpuDevices.h"

#include "FolderEntries.h"

namespace sandbox_steps {
namespace {

// What follows `start` in `text`; null when `text` does not start with it.
const char *afterStart(const char *text, const char *start)
{
    while (*start != '\0' && *text == *start) {
        ++text;
        ++start;
    }
    return *start == '\0' ? text : nullptr;
}

bool isGpuDevice(const char *name)
{
    const auto is = [name](const char *expected) {
        const char *rest = afterStart(name, expected);
        return rest && *rest == '\0';
    };
    return is("dri") || is("kfd") || afterStart(name, "nvidia");
}

} // namespace

GpuDevices::GpuDevices(bool wanted)
{
    if (!wanted)
        return;
    forEachEntry(AT_FDCWD, "/dev", [this](long, const FolderEntry &entry) {
        if (isGpuDevice(entry.name))
            add(entry.name);
    });
}

// A name too long for the room, or past kMost devices, is left out.
void GpuDevices::add(const char *name)
{
    constexpr char kFolder[] = "/dev/";
    if (m_count == kMost)
        return;
    char *path = m_text[m_count];
    std::size_t length = 0;
    for (const char *part : {kFolder, name}) {
        for (; *part != '\0'; ++part) {
            if (length + 1 == kLongestPath)
                return;
            path[length++] = *part;
        }
    }
    path[length] = '\0';
    m_paths[m_count++] = path;
}

} // namespace sandbox_steps
