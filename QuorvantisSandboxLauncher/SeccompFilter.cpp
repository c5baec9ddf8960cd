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

constexpr std::uint32_t kAllowed = SECCOMP_RET_ALLOW;
// At most this many call ranges are compared one after the other; more are halved first.
constexpr std::size_t kRangesInARow = 3;
// A jump's two targets lie at most this many instructions ahead; `ja` alone goes further.
constexpr std::size_t kLongestJump = 255;
// The accumulator holds no argument as it is: the call number, or an argument masked.
constexpr int kNoArgument = -1;

// The offset of an argument's lower 32 bits (x86-64 is little-endian).
std::uint32_t argument(int index)
{
    return std::uint32_t(offsetof(seccomp_data, args) + 8 * std::size_t(index));
}

sock_filter load(std::uint32_t offset)
{
    return BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset);
}

sock_filter jumpIf(std::uint16_t comparison, std::uint32_t value, std::size_t ifTrue, std::size_t ifFalse)
{
    return BPF_JUMP(BPF_JMP | comparison | BPF_K, value, std::uint8_t(ifTrue), std::uint8_t(ifFalse));
}

sock_filter jumpIfEqual(std::uint32_t value, std::size_t ifEqual, std::size_t otherwise)
{
    return jumpIf(BPF_JEQ, value, ifEqual, otherwise);
}

sock_filter answer(std::uint32_t action)
{
    return BPF_STMT(BPF_RET | BPF_K, action);
}

sock_filter refusal(std::uint32_t error)
{
    return answer(SECCOMP_RET_ERRNO | error);
}

} // namespace

// The next rule's place, where its fields are written one by one (the launcher has no memcpy);
// nothing once the rules are laid out or there is no room left.
SeccompFilter::Rule *SeccompFilter::nextRule(std::uint32_t call, Kind kind)
{
    if (m_laidOut || m_ruleCount == kMostRules) {
        m_overflowed = true;
        return nullptr;
    }
    Rule &rule = m_rules[m_ruleCount++];
    rule = {.call = call, .kind = kind, .error = EPERM, .hasCondition = false, .conditionArgument = 0,
            .conditionValue = 0, .checked = 0, .mask = ~0U, .values = {}, .valueCount = 0};
    return &rule;
}

void SeccompFilter::refuse(std::span<const long> calls, int error)
{
    for (const long call : calls) {
        if (Rule *rule = nextRule(std::uint32_t(call), Kind::refuseUnless))
            rule->error = std::uint32_t(error);
    }
}

void SeccompFilter::refuseUnless(const ArgumentRule &given)
{
    Rule *rule = nextRule(std::uint32_t(given.call), Kind::refuseUnless);
    if (!rule)
        return;
    if (given.when) {
        rule->hasCondition = true;
        rule->conditionArgument = given.when->first;
        rule->conditionValue = given.when->second;
    }
    rule->checked = given.checked;
    for (std::size_t index = 0; index < given.allowed.count; ++index)
        rule->values[index] = given.allowed.values[index];
    rule->valueCount = given.allowed.count;
}

void SeccompFilter::refuseWhen(const MaskedArgumentRule &given)
{
    takeMasked(given, Kind::refuseWhen);
}

void SeccompFilter::allowWhen(const MaskedArgumentRule &given)
{
    takeMasked(given, Kind::allowWhen);
}

void SeccompFilter::refuseWhenAny(long call, int checked, std::span<const std::uint32_t> values)
{
    takeAny(call, checked, values, Kind::refuseWhen);
}

void SeccompFilter::allowWhenAny(long call, int checked, std::span<const std::uint32_t> values)
{
    takeAny(call, checked, values, Kind::allowWhen);
}

void SeccompFilter::takeMasked(const MaskedArgumentRule &given, Kind kind)
{
    Rule *rule = nextRule(std::uint32_t(given.call), kind);
    if (!rule)
        return;
    rule->checked = given.checked;
    rule->mask = given.mask;
    for (std::size_t index = 0; index < given.values.count; ++index)
        rule->values[index] = given.values.values[index];
    rule->valueCount = given.values.count;
}

void SeccompFilter::takeAny(long call, int checked, std::span<const std::uint32_t> values, Kind kind)
{
    while (!values.empty()) {
        const std::size_t count = values.size() < AllowedValues::kMost ? values.size() : AllowedValues::kMost;
        Rule *rule = nextRule(std::uint32_t(call), kind);
        if (!rule)
            return;
        rule->checked = checked;
        for (std::size_t index = 0; index < count; ++index)
            rule->values[index] = values[index];
        rule->valueCount = count;
        values = values.subspan(count);
    }
}

std::span<const sock_filter> SeccompFilter::program()
{
    if (!m_laidOut)
        layOut();
    if (m_overflowed)
        return {};
    return {m_program, m_length};
}

bool SeccompFilter::install()
{
    if (program().empty())
        return false;
    const sock_fprog filter{.len = std::uint16_t(m_length), .filter = m_program};
    return systemCall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}

void SeccompFilter::layOut()
{
    m_laidOut = true;
    append(load(offsetof(seccomp_data, arch)));
    append(jumpIfEqual(kArchitecture, 1, 0));
    append(answer(SECCOMP_RET_KILL_PROCESS));
    append(load(offsetof(seccomp_data, nr)));
    append(jumpIf(BPF_JGE, kX32CallBit, 0, 1));
    append(answer(SECCOMP_RET_KILL_PROCESS));

    CallRange ranges[kMostRules];
    const std::size_t count = rangesByCall(ranges);
    search(ranges, count);
    for (std::size_t index = 0; index < count && !m_overflowed; ++index) {
        if (!ranges[index].hasBlock)
            continue;
        m_program[ranges[index].jumpAt].k = std::uint32_t(m_length - ranges[index].jumpAt - 1);
        block(ranges[index].first);
    }
}

// Every call with a rule, in ascending order, and calls next to each other refused outright with
// one error as one range.
std::size_t SeccompFilter::rangesByCall(CallRange *ranges) const
{
    std::size_t count = 0;
    bool started = false;
    std::uint32_t previous = 0;
    for (;;) {
        // The smallest call above the previous one.
        bool found = false;
        std::uint32_t call = 0;
        for (std::size_t index = 0; index < m_ruleCount; ++index) {
            const std::uint32_t candidate = m_rules[index].call;
            if ((!started || candidate > previous) && (!found || candidate < call)) {
                call = candidate;
                found = true;
            }
        }
        if (!found)
            return count;
        started = true;
        previous = call;

        std::uint32_t error = 0;
        const bool hasBlock = !refusesOutright(call, error);
        CallRange *last = count == 0 ? nullptr : &ranges[count - 1];
        if (last && !hasBlock && !last->hasBlock && last->error == error && last->last + 1 == call) {
            last->last = call;
            continue;
        }
        ranges[count++] = {.first = call, .last = call, .hasBlock = hasBlock, .error = error, .jumpAt = 0};
    }
}

// Whether the first rule for `call` refuses it whatever its arguments, and with which error.
bool SeccompFilter::refusesOutright(std::uint32_t call, std::uint32_t &error) const
{
    for (std::size_t index = 0; index < m_ruleCount; ++index) {
        const Rule &rule = m_rules[index];
        if (rule.call != call)
            continue;
        error = rule.error;
        return rule.kind == Kind::refuseUnless && !rule.hasCondition && rule.valueCount == 0;
    }
    return false;
}

// A binary search over `ranges` with the call number loaded: each range ends in its refusal or in a
// jump to its call's block (set once the block is laid out), and a call in none of them is allowed.
void SeccompFilter::search(CallRange *ranges, std::size_t count)
{
    if (count <= kRangesInARow) {
        for (std::size_t index = 0; index < count; ++index) {
            CallRange &range = ranges[index];
            if (range.first == range.last) {
                append(jumpIfEqual(range.first, 0, 1));
            } else {
                append(jumpIf(BPF_JGE, range.first, 0, 2));
                append(jumpIf(BPF_JGT, range.last, 1, 0));
            }
            if (range.hasBlock) {
                range.jumpAt = m_length;
                append(BPF_STMT(BPF_JMP | BPF_JA, 0));
            } else {
                append(refusal(range.error));
            }
        }
        append(answer(kAllowed));
        return;
    }
    const std::size_t half = count / 2;
    const std::size_t comparison = m_length;
    append(jumpIf(BPF_JGE, ranges[half].first, 0, 0));
    search(ranges, half);
    jumpIfTrue(comparison, m_length);
    search(ranges + half, count - half);
}

// The rules of one call, in the order given, entered with the call number loaded. Every path ends
// in an answer: a call that no rule refuses is allowed. A rule's condition that does not hold goes
// on to the next rule, and an argument already loaded as it is is not loaded again.
void SeccompFilter::block(std::uint32_t call)
{
    int loaded = kNoArgument;
    std::size_t unmetCondition = 0;
    bool hasUnmetCondition = false;
    for (std::size_t index = 0; index < m_ruleCount; ++index) {
        const Rule &rule = m_rules[index];
        const bool goesOn = rule.kind != Kind::refuseUnless; // other values go on to the next rule
        if (rule.call != call || (goesOn && rule.valueCount == 0))
            continue;
        if (std::exchange(hasUnmetCondition, false))
            jumpIfFalse(unmetCondition, m_length);
        if (goesOn) {
            // A value named steps to the rule's answer; any other steps over it, to the next rule.
            if (rule.mask != ~0U || loaded != rule.checked)
                append(load(argument(rule.checked)));
            if (rule.mask != ~0U)
                append(BPF_STMT(BPF_ALU | BPF_AND | BPF_K, rule.mask));
            for (std::size_t value = 0; value < rule.valueCount; ++value) {
                const std::size_t after = rule.valueCount - 1 - value;
                append(after == 0 ? jumpIfEqual(rule.values[value], 0, 1) : jumpIfEqual(rule.values[value], after, 0));
            }
            append(rule.kind == Kind::refuseWhen ? refusal(rule.error) : answer(kAllowed));
            loaded = rule.mask == ~0U ? rule.checked : kNoArgument;
            continue;
        }
        if (rule.hasCondition) {
            if (loaded != rule.conditionArgument)
                append(load(argument(rule.conditionArgument)));
            unmetCondition = m_length;
            hasUnmetCondition = true;
            append(jumpIfEqual(rule.conditionValue, 0, 0));
            loaded = rule.conditionArgument;
        }
        if (rule.valueCount == 0) {
            append(refusal(rule.error));
        } else {
            if (loaded != rule.checked)
                append(load(argument(rule.checked)));
            // An allowed value steps over the other comparisons and the refusal.
            for (std::size_t value = 0; value < rule.valueCount; ++value)
                append(jumpIfEqual(rule.values[value], rule.valueCount - value, 0));
            append(refusal(rule.error));
            append(answer(kAllowed));
        }
        // Without a condition the rule decides every call that reaches it: later ones never run.
        if (!rule.hasCondition)
            return;
    }
    if (hasUnmetCondition)
        jumpIfFalse(unmetCondition, m_length);
    append(answer(kAllowed));
}

void SeccompFilter::append(sock_filter instruction)
{
    if (m_length == kMostInstructions)
        m_overflowed = true;
    else
        m_program[m_length++] = instruction;
}

void SeccompFilter::jumpIfTrue(std::size_t at, std::size_t target)
{
    if (m_overflowed || target - at - 1 > kLongestJump)
        m_overflowed = true;
    else
        m_program[at].jt = std::uint8_t(target - at - 1);
}

void SeccompFilter::jumpIfFalse(std::size_t at, std::size_t target)
{
    if (m_overflowed || target - at - 1 > kLongestJump)
        m_overflowed = true;
    else
        m_program[at].jf = std::uint8_t(target - at - 1);
}

} // namespace sandbox_steps
