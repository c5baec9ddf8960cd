// SPDX-License-Identifier: GPL-3.0-or-later
#include "FirstCallLibrary.h"

#include <cstdio>
#include <cstdlib>

#include <dlfcn.h>

extern "C" void *quorvantis_first_call_resolve(FirstCallLibrary *library, unsigned long index) noexcept
{
    std::call_once(library->opened, [library] { library->handle = ::dlopen(library->soname, RTLD_NOW | RTLD_LOCAL); });
    void *const function = library->handle ? ::dlsym(library->handle, library->symbols[index]) : nullptr;
    if (!function) {
        if (!library->handle)
            ::dlopen(library->soname, RTLD_NOW | RTLD_LOCAL); // again, for this thread's reason
        const char *const reason = ::dlerror();
        std::fprintf(stderr, "Quorvantis cannot load %s from %s, which it needs now: %s. Reinstall Quorvantis.\n",
                     library->symbols[index], library->soname, reason ? reason : "not found");
        std::_Exit(127);
    }
    __atomic_store_n(&library->slots[index], function, __ATOMIC_RELEASE);
    return function;
}

// Every stub's first call arrives here with the function's index on the stack and its library in
// %r11. The caller's argument registers (the integer ones, %rax for a variadic call's count of
// vector registers, and %xmm0-%xmm7) are kept across the lookup, the index is dropped, and the
// function is entered as if called directly: the caller's return address is on top of the stack.
asm(R"(.pushsection .text
    .p2align 4
    .globl quorvantis_first_call_bind
    .hidden quorvantis_first_call_bind
    .type quorvantis_first_call_bind, @function
quorvantis_first_call_bind:
    endbr64
    pushq %rdi
    pushq %rsi
    pushq %rdx
    pushq %rcx
    pushq %r8
    pushq %r9
    pushq %rax
    subq $136, %rsp
    movdqu %xmm0, 0(%rsp)
    movdqu %xmm1, 16(%rsp)
    movdqu %xmm2, 32(%rsp)
    movdqu %xmm3, 48(%rsp)
    movdqu %xmm4, 64(%rsp)
    movdqu %xmm5, 80(%rsp)
    movdqu %xmm6, 96(%rsp)
    movdqu %xmm7, 112(%rsp)
    movq %r11, %rdi
    movq 192(%rsp), %rsi
    call quorvantis_first_call_resolve@PLT
    movq %rax, %r11
    movdqu 0(%rsp), %xmm0
    movdqu 16(%rsp), %xmm1
    movdqu 32(%rsp), %xmm2
    movdqu 48(%rsp), %xmm3
    movdqu 64(%rsp), %xmm4
    movdqu 80(%rsp), %xmm5
    movdqu 96(%rsp), %xmm6
    movdqu 112(%rsp), %xmm7
    addq $136, %rsp
    popq %rax
    popq %r9
    popq %r8
    popq %rcx
    popq %rdx
    popq %rsi
    popq %rdi
    addq $8, %rsp
    jmp *%r11
    .size quorvantis_first_call_bind, .-quorvantis_first_call_bind
    .popsection
)");
