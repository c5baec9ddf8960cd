// SPDX-License-Identifier: GPL-3.0-or-later
// The launcher's filter program, run here instruction by instruction as the kernel runs it: each
// call gets the answer its rules give, every other call passes, and any call is found within a few
// comparisons (the kernel walks the program for every call number when the filter is installed).
#include "SeccompFilter.h"
#include "SystemCallFilter.h"

#include <gtest/gtest.h>

#include <asm/ioctl.h>
#include <asm/ioctls.h>
#include <asm/unistd.h>
#include <linux/audit.h>
#include <linux/fcntl.h>
#include <linux/fs.h>
#include <linux/fsverity.h>
#include <linux/sched.h>
#include <linux/seccomp.h>
#include <linux/sockios.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <set>
#include <span>

namespace SeccompFilterTest {

using sandbox_steps::allowing;
using sandbox_steps::SeccompFilter;

// Checks seccomp filter programs by interpreting them in user space, so nothing is installed in
// the test process. A test gives rules to a filter, takes the finished program, and passes it to a
// small BPF interpreter together with call data built from a number and its arguments. The
// interpreter returns the action and the steps it took. One test uses made-up rules to pin down
// how rules combine, others use the launcher's real rules with and without GPU access, and the
// last overfills the filter.
constexpr std::uint32_t kAllow = SECCOMP_RET_ALLOW;
constexpr std::uint32_t kKill = SECCOMP_RET_KILL_PROCESS;
// The errno sits in the low 16 bits of the answer and the action above it. Comparing the whole
// word therefore also catches the right action with the wrong errno.
constexpr std::uint32_t kPermission = SECCOMP_RET_ERRNO | EPERM;
constexpr std::uint32_t kMissing = SECCOMP_RET_ERRNO | ENOSYS;
constexpr std::uint32_t kUnknownCommand = SECCOMP_RET_ERRNO | ENOTTY;

struct Outcome {
    // Zero is the kernel's value for killing the thread, which no case expects, so a run that
    // breaks off early cannot pass for a right answer.
    std::uint32_t action = 0;
    // The instructions run before the answer, or before the first load of an argument: as far as
    // the kernel follows the program for each call number when the filter is installed.
    int stepsBeforeArguments = 0;
};

// Arguments left out are zero. The kernel's structure has six argument slots, so a caller may give
// at most six.
seccomp_data callOf(long number, std::initializer_list<std::uint64_t> arguments = {},
                    std::uint32_t architecture = AUDIT_ARCH_X86_64)
{
    seccomp_data call{};
    call.nr = int(number);
    call.arch = architecture;
    std::size_t index = 0;
    for (const std::uint64_t argument : arguments)
        call.args[index++] = argument;
    return call;
}

// Runs `program` for `call` as the kernel's classic BPF machine does. An instruction the filter
// has no business using, a load outside the call's data or a path off the program's end fails.
Outcome run(std::span<const sock_filter> program, const seccomp_data &call)
{
    std::uint32_t accumulator = 0;
    Outcome outcome;
    bool argumentLoaded = false;
    std::size_t at = 0;
    while (at < program.size()) {
        const sock_filter &instruction = program[at];
        // Once set, the flag stays set. It is updated before the count, so the first load of an
        // argument is not counted itself, while a return reached without such a load is.
        argumentLoaded = argumentLoaded || (instruction.code == (BPF_LD | BPF_W | BPF_ABS)
                                            && instruction.k >= offsetof(seccomp_data, args));
        if (!argumentLoaded)
            ++outcome.stepsBeforeArguments;
        // Offsets count from the next instruction: at 5, a jump of 2 leads to 8, and a jump of 0
        // simply goes on. They are unsigned, so a program can only move forward and the loop must
        // end.
        const auto jump = [&](bool taken) { at += 1 + (taken ? instruction.jt : instruction.jf); };
        switch (instruction.code) {
        case BPF_LD | BPF_W | BPF_ABS:
            // Classic BPF loads whole aligned words here. The call's data is 64 bytes long, so a
            // load at 60 is accepted and one at 64 is not.
            if (instruction.k % 4 != 0 || instruction.k + 4 > sizeof call) {
                ADD_FAILURE() << "a load at " << instruction.k;
                return outcome;
            }
            std::memcpy(&accumulator, reinterpret_cast<const char *>(&call) + instruction.k, 4);
            ++at;
            break;
        // Overwrites the accumulator, so later comparisons see the masked value until the program
        // loads again.
        case BPF_ALU | BPF_AND | BPF_K:
            accumulator &= instruction.k;
            ++at;
            break;
        case BPF_JMP | BPF_JA:
            at += 1 + instruction.k;
            break;
        case BPF_JMP | BPF_JEQ | BPF_K:
            jump(accumulator == instruction.k);
            break;
        case BPF_JMP | BPF_JGE | BPF_K:
            jump(accumulator >= instruction.k);
            break;
        case BPF_JMP | BPF_JGT | BPF_K:
            jump(accumulator > instruction.k);
            break;
        case BPF_RET | BPF_K:
            outcome.action = instruction.k;
            return outcome;
        default:
            ADD_FAILURE() << "an instruction " << instruction.code;
            return outcome;
        }
    }
    // An empty program ends here too, which is why the tests first assert that there is one.
    ADD_FAILURE() << "a path off the program's end";
    return outcome;
}

struct Case {
    long call;
    std::initializer_list<std::uint64_t> arguments;
    std::uint32_t action;
};

TEST(SeccompFilter, EachCallGetsTheAnswerOfItsRulesInTheirOrderAndEveryOtherCallPasses)
{
    SeccompFilter filter;
    // The numbers form a run, 10 to 12, and two singles around a gap. The cases probe the
    // neighbours 9, 39 and 41, where a search by ranges would go wrong first.
    constexpr long kRefusedOutright[] = {10, 11, 12, 40, 42};
    filter.refuse(kRefusedOutright);
    constexpr long kTakenAsMissing[] = {13};
    filter.refuse(kTakenAsMissing, ENOSYS);
    // Beside the calls refused outright, and checked on two arguments, the second one twice.
    filter.refuseWhen({.call = 14, .checked = 0, .mask = 0x100, .values = allowing(0x100)});
    // With refuseWhen, the list names the values to refuse. For call 14, a second argument of 2 or
    // 4 is refused and 5 passes.
    filter.refuseWhen({.call = 14, .checked = 1, .mask = ~0U, .values = allowing(1, 2, 3)});
    filter.refuseWhen({.call = 14, .checked = 1, .mask = ~0U, .values = allowing(4)});
    // The condition picks the rule: when argument 1 is 5, argument 2 must be 0 or 7. A call with 4
    // there meets neither this condition nor the next, and passes.
    filter.refuseUnless({.call = 21, .when = std::pair(1, 5U), .checked = 2, .allowed = allowing(0, 7)});
    // An empty list allows nothing, so each call with 6 as argument 1 is refused.
    filter.refuseUnless({.call = 21, .when = std::pair(1, 6U), .checked = 0, .allowed = allowing()});
    filter.refuseUnless({.call = 30, .when = {}, .checked = 0, .allowed = allowing(0, 42)});
    // After a rule that decides every call of its own: never reached.
    filter.refuseWhen({.call = 30, .checked = 1, .mask = ~0U, .values = allowing(1)});
    // The opposite of an empty list in refuseUnless: no value matches, so call 31 passes.
    filter.refuseWhen({.call = 31, .checked = 0, .mask = ~0U, .values = allowing()});
    // Allowed by a family of values, or by a list longer than one rule holds, and else refused.
    filter.allowWhen({.call = 50, .checked = 1, .mask = 0xff00, .values = allowing(0x6400)});
    constexpr std::uint32_t kListed[] = {7, 8, 9, 10};
    // Adds to the family rule above. 0xc0106401 masked with 0xff00 gives 0x6400 and passes as
    // family, 10 passes by the list, and 0x6501 gives 0x6500 and matches neither.
    filter.allowWhenAny(50, 1, kListed);
    constexpr long kListedOnly[] = {50};
    // Has to come after the two allowances, since rules are taken in order: an allowed command is
    // answered first, and the rest fall through to this refusal.
    filter.refuse(kListedOnly, ENOTTY);
    const std::span<const sock_filter> program = filter.program();
    ASSERT_FALSE(program.empty());

    const Case cases[] = {
        {9, {}, kAllow},
        {10, {}, kPermission},
        {12, {}, kPermission},
        {13, {}, kMissing},
        {39, {}, kAllow},
        {40, {}, kPermission},
        {41, {}, kAllow},
        {42, {}, kPermission},
        {14, {0x100}, kPermission},
        {14, {0x1ff}, kPermission},
        {14, {0xff}, kAllow},
        {14, {0, 2}, kPermission},
        {14, {0, 4}, kPermission},
        {14, {0, 5}, kAllow},
        {21, {0, 5, 7}, kAllow},
        {21, {0, 5, 8}, kPermission},
        {21, {9, 6, 0}, kPermission},
        {21, {9, 4, 8}, kAllow},
        {30, {42}, kAllow},
        {30, {(std::uint64_t(1) << 32) | 42}, kAllow}, // only the lower 32 bits count
        {30, {43}, kPermission},
        {30, {0, 1}, kAllow},
        {31, {}, kAllow},
        {50, {0, 0xc0106401}, kAllow},
        {50, {0, 0x6501}, kUnknownCommand},
        {50, {0x6400, 0}, kUnknownCommand},
        {50, {0, 7}, kAllow},
        {50, {0, 10}, kAllow},
        {50, {0, 11}, kUnknownCommand},
        {50, {0, (std::uint64_t(1) << 32) | 8}, kAllow},
        {0x40000000 | 10, {}, kKill}, // the x32 ABI
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.call);
        EXPECT_EQ(run(program, callOf(each.call, each.arguments)).action, each.action);
    }
    // Call 10 only gets an errno on x86-64. Numbers mean other calls on another architecture, so
    // the program must kill before it looks the number up.
    EXPECT_EQ(run(program, callOf(10, {}, AUDIT_ARCH_I386)).action, kKill);

    // Has to list each call given a rule above, or the loop below would expect a ruled call to
    // pass. A rule for a new number needs an entry here.
    const std::set<long> named = {10, 11, 12, 13, 14, 21, 30, 31, 40, 42, 50};
    for (long call = 0; call < 1024; ++call) {
        if (named.contains(call))
            continue;
        ASSERT_EQ(run(program, callOf(call, {1, 2, 3})).action, kAllow) << call;
    }
}

TEST(SeccompFilter, TheLaunchersRulesAnswerEveryCallWithinAFewComparisons)
{
    constexpr std::uint64_t kOwn = 4321;
    for (const bool gpu : {false, true}) {
        SCOPED_TRACE(gpu ? "gpu" : "cpu");
        SeccompFilter filter;
        sandbox_steps::takeSystemCallRules(filter, int(kOwn), gpu);
        const std::span<const sock_filter> program = filter.program();
        ASSERT_FALSE(program.empty());
        // In the order the rules were given, a call no rule names passed well over a hundred.
        int mostSteps = 0;
        // Zero arguments are enough: before the first argument is loaded, the path depends on the
        // call's number and architecture, not on its arguments.
        for (long call = 0; call < 512; ++call)
            mostSteps = std::max(mostSteps, run(program, callOf(call)).stepsBeforeArguments);
        // The count takes in loads, the architecture check and returns as well as comparisons. A
        // search that halves the range needs about 9 comparisons for 512 numbers, while a walk
        // rule by rule would exceed the limit.
        EXPECT_LE(mostSteps, 16);
    }
}

// An ioctl of the GPU drivers' families, of nvidia-uvm's plain numbers, and one of the file
// system's or a terminal's.
struct IoctlCase {
    // The same command is tried in both kinds of run, so each row holds one expected answer for
    // each.
    std::uint32_t command;
    std::uint32_t withoutGpu;
    std::uint32_t withGpu;
};

TEST(SeccompFilter, TheLaunchersRulesAnswerItsCalls)
{
    constexpr std::uint64_t kOwn = 4321;
    SeccompFilter filter;
    sandbox_steps::takeSystemCallRules(filter, int(kOwn), false);
    const std::span<const sock_filter> program = filter.program();
    ASSERT_FALSE(program.empty());

    // A negative pid addresses a process group. As 32 bits, -4321 is 0xffffef1f, and the cast
    // through an unsigned 32-bit type keeps the upper half zero.
    const std::uint64_t group = std::uint64_t(std::uint32_t(-int(kOwn)));
    // clone3 is answered as missing because its flags lie in memory behind a pointer, which a
    // seccomp filter cannot read. Callers such as glibc then fall back to clone, whose flags are
    // an argument and can be checked: threads and a vfork-style child pass, new namespaces and
    // CLONE_PARENT do not.
    const Case cases[] = {
        {__NR_read, {}, kAllow},
        {__NR_socket, {}, kPermission},
        {__NR_keyctl, {}, kPermission},
        {__NR_flock, {}, kPermission},
        {__NR_clone3, {}, kMissing},
        {__NR_clone, {CLONE_VM | CLONE_THREAD | CLONE_SIGHAND}, kAllow},
        {__NR_clone, {CLONE_PARENT | SIGCHLD}, kPermission},
        {__NR_clone, {CLONE_VM | CLONE_VFORK | SIGCHLD}, kAllow},
        {__NR_clone, {CLONE_NEWUSER | SIGCHLD}, kPermission},
        {__NR_clone, {CLONE_NEWNET | CLONE_NEWNS | SIGCHLD}, kPermission},
        {__NR_unshare, {CLONE_FILES | CLONE_FS}, kAllow},
        {__NR_unshare, {CLONE_NEWUSER}, kPermission},
        {__NR_unshare, {CLONE_FS | CLONE_NEWTIME}, kPermission},
        {__NR_setns, {3, 0}, kPermission},
        {__NR_fallocate, {3, 1 /* FALLOC_FL_KEEP_SIZE */, 0, 1 << 30}, SECCOMP_RET_ERRNO | EOPNOTSUPP},
        {__NR_epoll_create1, {0}, kPermission},
        {__NR_epoll_create, {1}, kPermission},
        {__NR_openat, {0, 0, O_WRONLY | O_TRUNC}, kAllow},
        {__NR_openat, {0, 0, O_RDONLY | O_TRUNC}, kPermission},
        {__NR_fcntl, {0, F_GETLK}, kAllow},
        {__NR_fcntl, {0, F_OFD_SETLKW}, kPermission},
        {__NR_fcntl, {0, F_SETOWN, kOwn}, kAllow},
        {__NR_fcntl, {0, F_SETOWN, 1}, kPermission},
        {__NR_ioctl, {1, TCGETS}, kAllow},
        {__NR_ioctl, {1, FIONREAD}, kAllow},
        {__NR_ioctl, {1, TIOCSTI}, kUnknownCommand},
        {__NR_ioctl, {1, FIOSETOWN}, kUnknownCommand},
        {__NR_ioctl, {1, FS_IOC_SETFLAGS}, kUnknownCommand},
        {__NR_ioctl, {1, FS_IOC_REMOVE_ENCRYPTION_KEY}, kUnknownCommand},
        {__NR_ioctl, {1, FS_IOC_ENABLE_VERITY}, kUnknownCommand},
        {__NR_mq_timedreceive, {}, kPermission},
        {__NR_mq_notify, {}, kPermission},
        {__NR_shmdt, {}, kPermission},
        {__NR_inotify_init1, {}, kPermission},
        {__NR_fanotify_init, {}, kPermission},
        {__NR_kill, {kOwn, 9}, kAllow},
        {__NR_kill, {group, 9}, kAllow},
        {__NR_kill, {1, 9}, kPermission},
        {__NR_pidfd_send_signal, {}, kPermission},
        {__NR_setpriority, {PRIO_PROCESS, 0, 5}, kAllow},
        {__NR_setpriority, {PRIO_PROCESS, 1, 5}, kPermission},
        {__NR_setpriority, {PRIO_PGRP, 0, 5}, kPermission},
        {__NR_sched_setaffinity, {0}, kAllow},
        {__NR_sched_setaffinity, {1}, kPermission},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.call);
        EXPECT_EQ(run(program, callOf(each.call, each.arguments)).action, each.action);
    }
}

TEST(SeccompFilter, TheLaunchersIoctlListHoldsTheGpuFamiliesOnlyForAGpuRun)
{
    // These macros pack direction, size, type letter and number into one word. This one gives
    // 0xc0406400, with the letter 'd' (0x64) in bits 8 to 15, so a mask of 0xff00 is enough to
    // recognise a family whatever the size or number.
    constexpr std::uint32_t kDrmVersion = _IOWR('d', 0x00, char[64]);
    constexpr std::uint32_t kKfdGetVersion = _IOR('K', 0x01, char[8]);
    constexpr std::uint32_t kNvidiaCard = _IOWR('F', 0xd2, char[32]);
    constexpr std::uint32_t kUvmInitialize = 0x30000001;
    // Plain numbers carry no family letter, so they have to be listed one by one: 75 passes in a
    // GPU run, while 2048 is refused in both. The file system and terminal commands show that GPU
    // access opens nothing for them.
    const IoctlCase cases[] = {
        {kDrmVersion, kUnknownCommand, kAllow},
        {kKfdGetVersion, kUnknownCommand, kAllow},
        {kNvidiaCard, kUnknownCommand, kAllow},
        {kUvmInitialize, kUnknownCommand, kAllow},
        {75, kUnknownCommand, kAllow}, // nvidia-uvm's by plain number
        {2048, kUnknownCommand, kUnknownCommand},
        {FS_IOC_ADD_ENCRYPTION_KEY, kUnknownCommand, kUnknownCommand},
        {FS_IOC_SET_ENCRYPTION_POLICY, kUnknownCommand, kUnknownCommand},
        {FS_IOC_GETFLAGS, kUnknownCommand, kUnknownCommand},
        {TIOCSTI, kUnknownCommand, kUnknownCommand},
    };
    for (const bool gpu : {false, true}) {
        // A new filter for each run, because rules add up in a filter and the GPU allowances must
        // not mix with the other set.
        SeccompFilter filter;
        sandbox_steps::takeSystemCallRules(filter, 4321, gpu);
        const std::span<const sock_filter> program = filter.program();
        ASSERT_FALSE(program.empty());
        for (const IoctlCase &each : cases) {
            SCOPED_TRACE(testing::Message() << std::hex << each.command << (gpu ? " gpu" : " cpu"));
            // The command is the second argument of ioctl; the 3 before it is just a descriptor.
            EXPECT_EQ(run(program, callOf(__NR_ioctl, {3, each.command})).action, gpu ? each.withGpu : each.withoutGpu);
        }
    }
}

TEST(SeccompFilter, RulesBeyondItsRoomLeaveNoProgramToInstall)
{
    SeccompFilter filter;
    // One number more than the filter has room for, each of them distinct.
    long calls[SeccompFilter::kMostRules + 1];
    for (std::size_t index = 0; index < std::size(calls); ++index)
        calls[index] = long(index);
    filter.refuse(calls);
    // Overflow empties the whole program instead of dropping the last rule, so a caller can tell
    // it from a complete filter and never gets one that silently lacks a refusal.
    EXPECT_TRUE(filter.program().empty());
}

}
