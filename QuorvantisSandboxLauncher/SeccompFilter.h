// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <linux/errno.h>
#include <linux/filter.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace sandbox_steps {

// The values an argument may have for a call to pass: at most three (`allowing`).
struct AllowedValues {
    static constexpr std::size_t kMost = 3;
    std::uint32_t values[kMost] = {};
    std::size_t count = 0;
};
template<typename... Values>
constexpr AllowedValues allowing(Values... values)
{
    static_assert(sizeof...(Values) <= AllowedValues::kMost);
    return {.values = {std::uint32_t(values)...}, .count = sizeof...(Values)};
}

// A call refused unless its argument `checked` is one of `allowed` (always, when none is); with
// `when`, only while argument `when->first` has the value `when->second`. Arguments are compared
// by their lower 32 bits, which is all the kernel reads of a process id or a command.
struct ArgumentRule {
    long call;
    std::optional<std::pair<int, std::uint32_t>> when;
    int checked;
    AllowedValues allowed;
};

// A call refused when its argument `checked`, masked with `mask`, is one of `refused`.
struct MaskedArgumentRule {
    long call;
    int checked;
    std::uint32_t mask;
    AllowedValues refused;
};

// The launcher's seccomp filter, one classic BPF program built call by call and installed with one
// system call: a second filter would cost a second compilation in the kernel on every run, and
// libseccomp, besides building its program on every run, compares an argument only once per rule.
// Every call it does not refuse is allowed; a call of another architecture (or of the x32 ABI)
// kills the process. The program is built in place, in room for kMostInstructions.
class SeccompFilter {
public:
    static constexpr std::size_t kMostInstructions = 400;

    SeccompFilter();

    // Fails each of `calls` with `error`: EPERM, or ENOSYS for a call a program is to take as
    // missing. The calls share one refusal, so that a call the filter allows passes one
    // instruction per refused call.
    void refuse(std::span<const long> calls, int error = EPERM);
    void refuseUnless(const ArgumentRule &rule);
    void refuseWhen(const MaskedArgumentRule &rule);

    // Needs PR_SET_NO_NEW_PRIVS; false when the kernel refused the filter, or when the rules did
    // not fit in kMostInstructions.
    bool install();

private:
    void append(sock_filter instruction);

    sock_filter m_program[kMostInstructions];
    std::size_t m_length = 0;
    bool m_overflowed = false;
    bool m_holdsCallNumber = false; // whether the accumulator holds the call number at the end
};

} // namespace sandbox_steps
