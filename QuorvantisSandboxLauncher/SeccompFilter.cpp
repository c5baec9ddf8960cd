// SPDX-License-Identifier: GPL-3.0-or-later
#include "SeccompFilter.h"
#include "SystemCalls.h"

#include <linux/audit.h>
#include <linux/errno.h>
#include <linux/seccomp.h>

#include <span>

namespace sandbox_steps {
namespace {

// The launcher is built for x86-64 alone (SystemCalls.h).
constexpr std::uint32_t kArchitecture = AUDIT_ARCH_X86_64;
// x32 calls come with the x86-64 architecture and this bit in their number.
constexpr std::uint32_t kX32CallBit = 0x40000000;

constexpr std::uint32_t kRefused = SECCOMP_RET_ERRNO | EPERM;

// The offset of an argument's lower 32 bits (x86-64 is little-endian).
std::uint32_t argument(int index)
{
    return std::uint32_t(offsetof(seccomp_data, args) + 8 * std::size_t(index));
}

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

} // namespace

SeccompFilter::SeccompFilter()
{
    append(load(offsetof(seccomp_data, arch)));
    append(jumpIfEqual(kArchitecture, 1, 0));
    append(answer(SECCOMP_RET_KILL_PROCESS));
    append(load(offsetof(seccomp_data, nr)));
    append(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, kX32CallBit, 0, 1));
    append(answer(SECCOMP_RET_KILL_PROCESS));
    m_holdsCallNumber = true;
}

void SeccompFilter::append(sock_filter instruction)
{
    if (m_length == kMostInstructions)
        m_overflowed = true;
    else
        m_program[m_length++] = instruction;
}

// Calls refused in a row compare the call number loaded once. Each comparison but the last jumps
// to the refusal after the last one when it matches; the last falls through to it, or steps over
// it. A jump reaches at most 255 instructions ahead, so a longer list is refused in parts.
void SeccompFilter::refuse(std::span<const long> calls, int error)
{
    constexpr std::size_t kMostInOnePart = 256;
    if (!m_holdsCallNumber)
        append(load(offsetof(seccomp_data, nr)));
    m_holdsCallNumber = true;
    while (!calls.empty()) {
        const std::size_t count = calls.size() < kMostInOnePart ? calls.size() : kMostInOnePart;
        for (std::size_t index = 0; index < count; ++index) {
            const std::size_t after = count - 1 - index;
            const auto call = std::uint32_t(calls[index]);
            append(after == 0 ? jumpIfEqual(call, 0, 1) : jumpIfEqual(call, after, 0));
        }
        append(answer(SECCOMP_RET_ERRNO | std::uint32_t(error)));
        calls = calls.subspan(count);
    }
}

// One rule's block. A call or condition that does not match goes on to the next block; one that
// does ends in the block's refusal, unless the checked argument is allowed.
void SeccompFilter::refuseUnless(const ArgumentRule &rule)
{
    const std::span<const std::uint32_t> allowed(rule.allowed.values, rule.allowed.count);
    const std::size_t length = 2 + (rule.when ? 2 : 0) + (allowed.empty() ? 0 : 1 + allowed.size()) + 2;
    const std::size_t next = m_length + length;
    const std::size_t allowance = next - 1;
    // A jump counts the instructions it passes over, from the one about to be appended.
    const auto to = [this](std::size_t target) { return target - m_length - 1; };
    append(load(offsetof(seccomp_data, nr)));
    append(jumpIfEqual(std::uint32_t(rule.call), 0, to(next)));
    if (rule.when) {
        append(load(argument(rule.when->first)));
        append(jumpIfEqual(rule.when->second, 0, to(next)));
    }
    if (!allowed.empty()) {
        append(load(argument(rule.checked)));
        for (const std::uint32_t value : allowed)
            append(jumpIfEqual(value, to(allowance), 0));
    }
    append(answer(kRefused));
    append(answer(SECCOMP_RET_ALLOW));
    m_holdsCallNumber = false;
}

// A call that does not match, or whose masked argument is none of the refused values, goes on to
// the next block.
void SeccompFilter::refuseWhen(const MaskedArgumentRule &rule)
{
    const std::span<const std::uint32_t> refused(rule.refused.values, rule.refused.count);
    const std::size_t refusal = m_length + 4 + refused.size();
    const std::size_t next = refusal + 1;
    const auto to = [this](std::size_t target) { return target - m_length - 1; };
    append(load(offsetof(seccomp_data, nr)));
    append(jumpIfEqual(std::uint32_t(rule.call), 0, to(next)));
    append(load(argument(rule.checked)));
    append(BPF_STMT(BPF_ALU | BPF_AND | BPF_K, rule.mask));
    for (std::size_t index = 0; index < refused.size(); ++index)
        append(jumpIfEqual(refused[index], to(refusal), index + 1 == refused.size() ? to(next) : 0));
    append(answer(kRefused));
    m_holdsCallNumber = false;
}

bool SeccompFilter::install()
{
    append(answer(SECCOMP_RET_ALLOW));
    if (m_overflowed)
        return false;
    const sock_fprog filter{.len = std::uint16_t(m_length), .filter = m_program};
    return systemCall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}

} // namespace sandbox_steps
