// SPDX-License-Identifier: GPL-3.0-or-later
#include "SeccompFilter.h"

#include <linux/audit.h>
#include <linux/seccomp.h>

#include <cerrno>
#include <cstddef>
#include <sys/syscall.h>
#include <unistd.h>

namespace sandbox_steps {
namespace {

#if defined(__x86_64__)
constexpr std::uint32_t kArchitecture = AUDIT_ARCH_X86_64;
// x32 calls come with the x86-64 architecture and this bit in their number.
constexpr std::uint32_t kX32CallBit = 0x40000000;
#elif defined(__aarch64__)
constexpr std::uint32_t kArchitecture = AUDIT_ARCH_AARCH64;
#else
#error "the sandbox launcher's seccomp filter knows no audit architecture for this processor"
#endif

constexpr std::uint32_t kRefused = SECCOMP_RET_ERRNO | EPERM;

// The offset of an argument's lower 32 bits.
std::uint32_t argument(int index)
{
    return std::uint32_t(offsetof(seccomp_data, args) + 8 * std::size_t(index)
                         + (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 0 : 4));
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
    m_program = {load(offsetof(seccomp_data, arch)), jumpIfEqual(kArchitecture, 1, 0),
                 answer(SECCOMP_RET_KILL_PROCESS), load(offsetof(seccomp_data, nr))};
#ifdef __x86_64__
    m_program.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, kX32CallBit, 0, 1));
    m_program.push_back(answer(SECCOMP_RET_KILL_PROCESS));
#endif
    m_holdsCallNumber = true;
}

// Calls refused in a row compare the call number loaded once.
void SeccompFilter::refuse(long call)
{
    if (!m_holdsCallNumber)
        m_program.push_back(load(offsetof(seccomp_data, nr)));
    m_holdsCallNumber = true;
    m_program.push_back(jumpIfEqual(std::uint32_t(call), 0, 1));
    m_program.push_back(answer(kRefused));
}

// One rule's block. A call or condition that does not match goes on to the next block; one that
// does ends in the block's refusal, unless the checked argument is allowed.
void SeccompFilter::refuseUnless(const ArgumentRule &rule)
{
    const std::size_t length = 2 + (rule.when ? 2 : 0) + (rule.allowed.empty() ? 0 : 1 + rule.allowed.size()) + 2;
    const std::size_t next = m_program.size() + length;
    const std::size_t allowance = next - 1;
    // A jump counts the instructions it passes over, from the one about to be appended.
    const auto to = [this](std::size_t target) { return target - m_program.size() - 1; };
    m_program.push_back(load(offsetof(seccomp_data, nr)));
    m_program.push_back(jumpIfEqual(std::uint32_t(rule.call), 0, to(next)));
    if (rule.when) {
        m_program.push_back(load(argument(rule.when->first)));
        m_program.push_back(jumpIfEqual(rule.when->second, 0, to(next)));
    }
    if (!rule.allowed.empty()) {
        m_program.push_back(load(argument(rule.checked)));
        for (const std::uint32_t value : rule.allowed)
            m_program.push_back(jumpIfEqual(value, to(allowance), 0));
    }
    m_program.push_back(answer(kRefused));
    m_program.push_back(answer(SECCOMP_RET_ALLOW));
    m_holdsCallNumber = false;
}

bool SeccompFilter::install()
{
    m_program.push_back(answer(SECCOMP_RET_ALLOW));
    const sock_fprog filter{.len = std::uint16_t(m_program.size()), .filter = m_program.data()};
    return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}

} // namespace sandbox_steps
