// SPDX-License-Identifier: GPL-3.0-or-later
#include "SignalFilter.h"

#include <seccomp.h>

#include <linux/filter.h>
#include <linux/seccomp.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <linux/sockios.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace sandbox_steps {
namespace {

// The offset of an argument's lower 32 bits, which is all the kernel reads of a pid or command.
std::uint32_t argument(int index)
{
    return std::uint32_t(offsetof(seccomp_data, args) + 8 * std::size_t(index)
                         + (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 0 : 4));
}

// A call refused unless its argument `checked` is one of `allowed` (always, when none is); with
// `when`, only while that argument has that value.
struct Rule {
    long call;
    std::optional<std::pair<int, std::uint32_t>> when;
    int checked;
    std::vector<std::uint32_t> allowed;
};

sock_filter load(std::uint32_t offset)
{
    return BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset);
}

sock_filter jumpIfEqual(std::uint32_t value, std::size_t ifEqual, std::size_t otherwise)
{
    return BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, std::uint8_t(ifEqual), std::uint8_t(otherwise));
}

sock_filter answer(std::uint32_t action)
{
    return BPF_STMT(BPF_RET | BPF_K, action);
}

// One rule's block. A call or condition that does not match goes on to the next block; one that
// does ends in the block's refusal, unless the checked argument is allowed.
void append(std::vector<sock_filter> &program, const Rule &rule)
{
    const std::size_t length = 2 + (rule.when ? 2 : 0) + (rule.allowed.empty() ? 0 : 1 + rule.allowed.size()) + 2;
    const std::size_t next = program.size() + length;
    const std::size_t allowance = next - 1;
    // A jump counts the instructions it passes over, from the one about to be appended.
    const auto to = [&program](std::size_t target) { return target - program.size() - 1; };
    program.push_back(load(offsetof(seccomp_data, nr)));
    program.push_back(jumpIfEqual(std::uint32_t(rule.call), 0, to(next)));
    if (rule.when) {
        program.push_back(load(argument(rule.when->first)));
        program.push_back(jumpIfEqual(rule.when->second, 0, to(next)));
    }
    if (!rule.allowed.empty()) {
        program.push_back(load(argument(rule.checked)));
        for (const std::uint32_t value : rule.allowed)
            program.push_back(jumpIfEqual(value, to(allowance), 0));
    }
    program.push_back(answer(SECCOMP_RET_ERRNO | EPERM));
    program.push_back(answer(SECCOMP_RET_ALLOW));
}

} // namespace

bool installSignalFilter(pid_t own)
{
    const auto process = std::uint32_t(own);
    const auto group = std::uint32_t(-own); // a negative pid names a process group
    const Rule rules[] = {
        {SYS_kill, {}, 0, {0, process, group}},
        {SYS_tkill, {}, 0, {process}},
        {SYS_tgkill, {}, 0, {process}},
        {SYS_rt_sigqueueinfo, {}, 0, {process}},
        {SYS_rt_tgsigqueueinfo, {}, 0, {process}},
        {SYS_pidfd_send_signal, {}, 0, {}},
        {SYS_prlimit64, {}, 0, {0, process}},
        {SYS_fcntl, std::pair(1, std::uint32_t(F_SETOWN)), 2, {0, process, group}},
        {SYS_fcntl, std::pair(1, std::uint32_t(F_SETOWN_EX)), 0, {}},
        {SYS_ioctl, std::pair(1, std::uint32_t(FIOSETOWN)), 0, {}},
        {SYS_ioctl, std::pair(1, std::uint32_t(SIOCSPGRP)), 0, {}},
    };
    // Calls of another architecture are left to the first filter, which kills them.
    std::vector<sock_filter> program{load(offsetof(seccomp_data, arch)), jumpIfEqual(seccomp_arch_native(), 1, 0),
                                     answer(SECCOMP_RET_ALLOW)};
    for (const Rule &rule : rules)
        append(program, rule);
    program.push_back(answer(SECCOMP_RET_ALLOW));
    const sock_fprog filter{.len = std::uint16_t(program.size()), .filter = program.data()};
    return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}

} // namespace sandbox_steps
