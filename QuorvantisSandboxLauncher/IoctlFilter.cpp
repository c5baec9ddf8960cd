// SPDX-License-Identifier: GPL-3.0-or-later
#include "IoctlFilter.h"

#include <asm/ioctls.h>
#include <asm/unistd.h>
#include <linux/errno.h>

namespace sandbox_steps {
namespace {

// What a CPU recognizer's run asks: a whisper-cli run makes one ioctl, the C library's TCGETS on
// its standard output (whether to buffer it by line; /dev/null answers ENOTTY either way). Beside
// it, the ioctl forms of what fcntl does to a descriptor's own state (close-on-exec, non-blocking)
// and the count of bytes waiting to be read, which some runtimes use instead: they reach nothing
// fcntl and read do not.
constexpr std::uint32_t kRuntimeCommands[] = {TCGETS, FIOCLEX, FIONCLEX, FIONBIO, FIONREAD};

// An ioctl command's type, the byte that names its driver's family.
constexpr std::uint32_t kTypeMask = 0xff00;
constexpr std::uint32_t type(char family)
{
    return std::uint32_t(family) << 8;
}

// nvidia-uvm numbers its commands from 1 to 2047, without the usual encoding, and its
// initialization's two apart: a command with none of these bits set is one of its numbers. The
// only other commands that low are FIBMAP, which needs a capability the program does not hold,
// and FIGETBSZ, a file system's block size.
constexpr std::uint32_t kAboveUvmsNumbers = ~std::uint32_t(2047);
constexpr std::uint32_t kUvmInitialize = 0x30000001;
constexpr std::uint32_t kUvmDeinitialize = 0x30000002;

} // namespace

void allowOnlyListedIoctls(SeccompFilter &filter, bool gpu)
{
    filter.allowWhenAny(__NR_ioctl, 1, kRuntimeCommands);
    if (gpu) {
        filter.allowWhen({.call = __NR_ioctl, .checked = 1, .mask = kTypeMask,
                          .values = allowing(type('d'), type('K'), type('F'))});
        filter.allowWhen({.call = __NR_ioctl, .checked = 1, .mask = kAboveUvmsNumbers, .values = allowing(0)});
        filter.allowWhen({.call = __NR_ioctl, .checked = 1, .mask = ~0U,
                          .values = allowing(kUvmInitialize, kUvmDeinitialize)});
    }
    constexpr long kIoctl[] = {__NR_ioctl};
    filter.refuse(kIoctl, ENOTTY);
}

} // namespace sandbox_steps
