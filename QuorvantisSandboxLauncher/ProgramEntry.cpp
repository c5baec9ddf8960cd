// SPDX-License-Identifier: GPL-3.0-or-later
// The launcher's entry point, in place of the C library's: the kernel starts a static program
// with the argument count, the arguments and the environment on the stack; this calls
// main(argc, argv, envp) with them and exits with what main returns. The stack is 16-byte aligned
// at entry, as a call expects; the frame pointer is cleared to mark the outermost frame.
#include "SystemCalls.h"

#define PROGRAM_ENTRY_TEXT(value) #value
#define PROGRAM_ENTRY_NUMBER(value) PROGRAM_ENTRY_TEXT(value)

asm(R"(
    .text
    .globl _start
    .type _start, @function
_start:
    xor %ebp, %ebp
    mov (%rsp), %rdi
    lea 8(%rsp), %rsi
    lea 16(%rsp,%rdi,8), %rdx
    and $-16, %rsp
    call main
    mov %eax, %edi
    mov $)" PROGRAM_ENTRY_NUMBER(__NR_exit_group) R"(, %eax
    syscall
    hlt
    .size _start, . - _start
)");

#undef PROGRAM_ENTRY_NUMBER
#undef PROGRAM_ENTRY_TEXT
