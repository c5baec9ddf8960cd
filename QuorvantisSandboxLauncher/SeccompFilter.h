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

// A call decided (refused or allowed) when its argument `checked`, masked with `mask`, is one of
// `values`; with any other value it goes on to the call's next rule.
struct MaskedArgumentRule {
    long call;
    int checked;
    std::uint32_t mask;
    AllowedValues values;
};

// The launcher's seccomp filter, one classic BPF program installed with one system call: a second
// filter would cost a second compilation in the kernel on every run, and libseccomp, besides
// building its program on every run, compares an argument only once per rule. Every call it does
// not refuse is allowed; a call of another architecture (or of the x32 ABI) kills the process.
//
// The rules are taken first and laid out at install: the program finds a call by its number in a
// binary search, so that a call the filter has no rule for passes a handful of comparisons. That is
// what makes the filter cheap to install, too: the kernel walks the program once for each call
// number to learn which calls it may allow without running it. A call with argument rules has its
// own block, with its rules in the order they were given: the first that decides, decides.
class SeccompFilter {
public:
    static constexpr std::size_t kMostRules = 128;
    static constexpr std::size_t kMostInstructions = 400;

    // Fails each of `calls` with `error`: EPERM, ENOSYS for a call a program is to take as missing,
    // or ENOTTY for an ioctl its descriptor is to take as unknown. After other rules for a call, it
    // answers what they leave.
    void refuse(std::span<const long> calls, int error = EPERM);
    void refuseUnless(const ArgumentRule &rule);
    void refuseWhen(const MaskedArgumentRule &rule);
    void allowWhen(const MaskedArgumentRule &rule);
    // refuseWhen or allowWhen for `call` whose argument `checked` is any of `values`, as a few
    // rules of a few values each.
    void refuseWhenAny(long call, int checked, std::span<const std::uint32_t> values);
    void allowWhenAny(long call, int checked, std::span<const std::uint32_t> values);

    // The program the rules make, laid out at the first call; empty when the rules or the program
    // did not fit, or when a rule came after the layout.
    std::span<const sock_filter> program();
    // Needs PR_SET_NO_NEW_PRIVS; false when the kernel refused the filter, or when the program is
    // empty.
    bool install();

private:
    // Which method took a rule: the values it names are the only ones allowed (refuseUnless, and
    // refuse with none), or are refused (refuseWhen) or allowed (allowWhen) while the rest go on.
    enum class Kind : std::uint8_t { refuseUnless, refuseWhen, allowWhen };
    // A rule as it was taken, and the error it fails the call with. Plain data, so that nothing is
    // initialized before it is taken.
    struct Rule {
        std::uint32_t call;
        Kind kind;
        std::uint32_t error;
        bool hasCondition;
        int conditionArgument;
        std::uint32_t conditionValue;
        int checked;
        std::uint32_t mask;
        std::uint32_t values[AllowedValues::kMost];
        std::size_t valueCount;
    };
    // Call numbers next to each other that one answer decides: refused outright with `error`, or
    // (`hasBlock`, one call) sent to the call's block by the jump at `jumpAt`.
    struct CallRange {
        std::uint32_t first;
        std::uint32_t last;
        bool hasBlock;
        std::uint32_t error;
        std::size_t jumpAt;
    };

    Rule *nextRule(std::uint32_t call, Kind kind);
    void takeMasked(const MaskedArgumentRule &rule, Kind kind);
    void takeAny(long call, int checked, std::span<const std::uint32_t> values, Kind kind);
    void layOut();
    std::size_t rangesByCall(CallRange *ranges) const;
    void search(CallRange *ranges, std::size_t count);
    void block(std::uint32_t call);
    bool refusesOutright(std::uint32_t call, std::uint32_t &error) const;
    void append(sock_filter instruction);
    void jumpIfTrue(std::size_t at, std::size_t target);
    void jumpIfFalse(std::size_t at, std::size_t target);

    Rule m_rules[kMostRules]; // the first m_ruleCount, in the order given
    std::size_t m_ruleCount = 0;
    sock_filter m_program[kMostInstructions];
    std::size_t m_length = 0;
    bool m_laidOut = false;
    bool m_overflowed = false;
};

} // namespace sandbox_steps
