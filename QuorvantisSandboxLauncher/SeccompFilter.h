// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <linux/filter.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace sandbox_steps {

// A call refused unless its argument `checked` is one of `allowed` (always, when none is); with
// `when`, only while argument `when->first` has the value `when->second`. Arguments are compared
// by their lower 32 bits, which is all the kernel reads of a process id or a command.
struct ArgumentRule {
    long call;
    std::optional<std::pair<int, std::uint32_t>> when;
    int checked;
    std::vector<std::uint32_t> allowed;
};

// The launcher's seccomp filter, one classic BPF program built call by call and installed with one
// system call: a second filter would cost a second compilation in the kernel on every run, and
// libseccomp, besides building its program on every run, compares an argument only once per rule.
// Every call it does not refuse is allowed; a call of another architecture (or, on x86-64, of the
// x32 ABI) kills the process.
class SeccompFilter {
public:
    SeccompFilter();

    void refuse(long call);
    void refuseUnless(const ArgumentRule &rule);

    // Needs PR_SET_NO_NEW_PRIVS; false when the kernel refused the filter.
    bool install();

private:
    std::vector<sock_filter> m_program;
    bool m_holdsCallNumber = false; // whether the accumulator holds the call number at the end
};

} // namespace sandbox_steps
