// SPDX-License-Identifier: GPL-3.0-or-later
// The run guard: a process the launcher leaves outside the run's process group, which kills that
// group once the spawner's end of the lifeline closes (SandboxLifeline.h).
#include "SandboxSteps.h"
#include "SystemCalls.h"

#include <QuorvantisPlatform/linux/SandboxLifeline.h>

#include <linux/errno.h>
#include <linux/fcntl.h>
#include <linux/prctl.h>
#include <linux/sched.h>
#include <linux/signal.h>

#define RUN_GUARD_TEXT(value) #value
#define RUN_GUARD_NUMBER(value) RUN_GUARD_TEXT(value)

// quorvantis_launcher_start_guard(run, argument, stackTop): a new process that shares the
// caller's memory (clone with CLONE_VM, its end reported by SIGCHLD) and calls run(argument) on
// the stack below `stackTop`; returns its process id, or a negative errno, in the caller. Nothing
// of the memory is copied, and the launcher's exec leaves it to the guard alone. The new process
// finds `run` and `argument` on its stack, since no register but the stack pointer is its own.
extern "C" long quorvantis_launcher_start_guard(void (*run)(long), long argument, void *stackTop);
asm(R"(
    .text
    .globl quorvantis_launcher_start_guard
    .type quorvantis_launcher_start_guard, @function
quorvantis_launcher_start_guard:
    and $-16, %rdx
    mov %rdi, -16(%rdx)
    mov %rsi, -8(%rdx)
    lea -16(%rdx), %rsi
    mov $)" RUN_GUARD_NUMBER(CLONE_VM | SIGCHLD) R"(, %edi
    xor %edx, %edx
    xor %r10d, %r10d
    xor %r8d, %r8d
    mov $)" RUN_GUARD_NUMBER(__NR_clone) R"(, %eax
    syscall
    test %rax, %rax
    jnz 1f
    xor %ebp, %ebp
    pop %rax
    pop %rdi
    call *%rax
    hlt
1:
    ret
    .size quorvantis_launcher_start_guard, . - quorvantis_launcher_start_guard
)");

#undef RUN_GUARD_NUMBER
#undef RUN_GUARD_TEXT

namespace sandbox_steps {
namespace {

// Waits for the lifeline's end of file, then kills the group `run`. Every signal is blocked: the
// filter keeps the program's signals from the guard, and no terminal's hang-up can reach it
// either. The standard streams and the status pipe are closed, so that the spawner reads the
// status pipe to its end once the launcher and the program are gone.
[[noreturn]] void guardRun(long run)
{
    const unsigned long everySignal = ~0UL;
    systemCall(__NR_rt_sigprocmask, SIG_BLOCK, &everySignal, nullptr, sizeof everySignal);
    systemCall(__NR_close_range, 0, sandbox_status::kDescriptor, 0);
    char byte = 0;
    for (;;) {
        const long read = systemCall(__NR_read, sandbox_lifeline::kDescriptor, &byte, 1);
        if (read != 1 && read != -EINTR)
            break;
    }
    systemCall(__NR_kill, -run, SIGKILL);
    exitProcess(0);
}

// Keeps the guard off the processor the launcher runs on, where it would stand in the program's way
// when the kernel places the program at its exec and the spawner's next child after it; a hint
// only, left out where the launcher may run on one processor alone.
void keepOffThisProcessor(long guard)
{
    unsigned processor = 0;
    unsigned long allowed[16] = {}; // 1,024 processors
    constexpr unsigned kBitsPerWord = 8 * sizeof allowed[0];
    if (systemCall(__NR_getcpu, &processor, nullptr, nullptr) != 0
        || systemCall(__NR_sched_getaffinity, 0, sizeof allowed, allowed) <= 0
        || processor >= kBitsPerWord * (sizeof allowed / sizeof allowed[0]))
        return;
    allowed[processor / kBitsPerWord] &= ~(1UL << (processor % kBitsPerWord));
    for (const unsigned long word : allowed) {
        if (word != 0) {
            systemCall(__NR_sched_setaffinity, guard, sizeof allowed, allowed);
            return;
        }
    }
}

} // namespace

bool leaveRunGuard(RunGuardStack &stack)
{
    // The launcher leads the run's session and process group, both numbered by its process id.
    const long run = systemCall(__NR_getpid);
    if (systemCall(__NR_fcntl, sandbox_lifeline::kDescriptor, F_GETFD) < 0)
        return false;
    // Undumpable from its first instant, so that the program's ptrace-mode access (its memory under
    // /proc) never reaches the guard. Whether a process is dumpable belongs to its memory, which the
    // launcher shares until its exec: the launcher, whose id maps are written by now, stays
    // undumpable too.
    if (systemCall(__NR_prctl, PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        return false;
    const long guard = quorvantis_launcher_start_guard(guardRun, run, stack.bytes + sizeof stack.bytes);
    if (guard <= 0)
        return false;
    keepOffThisProcessor(guard);
    // A group of its own, which the program's signals (to itself and its own group) do not reach;
    // in the run's session still, which keeps the run's process id taken for as long as the guard
    // lives, so that its kill can only reach what is left of the run.
    return systemCall(__NR_setpgid, guard, guard) == 0 && systemCall(__NR_close, sandbox_lifeline::kDescriptor) == 0;
}

} // namespace sandbox_steps
