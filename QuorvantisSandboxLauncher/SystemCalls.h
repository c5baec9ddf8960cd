// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The launcher's system calls, made by the launcher itself: it links no C library, whose start-up
// and relocation would cost more than its walls on every recognizer run (ProgramEntry.cpp). Each
// call returns what the kernel returns: the result, or a negative errno.
#include <asm/unistd.h>

#include <type_traits>

#if !defined(__x86_64__)
#error "the sandbox launcher makes its system calls for x86-64 only (SystemCalls.h, ProgramEntry.cpp, SeccompFilter.cpp)"
#endif

namespace sandbox_steps {

namespace system_call_detail {

// An argument as the kernel takes it: in a register, pointers and numbers alike.
template<typename Argument>
long asRegister(Argument argument)
{
    if constexpr (std::is_pointer_v<Argument> || std::is_null_pointer_v<Argument>)
        return reinterpret_cast<long>(argument);
    else
        return static_cast<long>(argument);
}

inline long call(long number, long first = 0, long second = 0, long third = 0, long fourth = 0, long fifth = 0)
{
    register long fourthRegister asm("r10") = fourth;
    register long fifthRegister asm("r8") = fifth;
    long result;
    asm volatile("syscall"
                 : "=a"(result)
                 : "a"(number), "D"(first), "S"(second), "d"(third), "r"(fourthRegister), "r"(fifthRegister)
                 : "rcx", "r11", "memory");
    return result;
}

} // namespace system_call_detail

// systemCall(__NR_close, descriptor): at most five arguments, which every call the launcher makes
// fits in.
template<typename... Arguments>
long systemCall(long number, Arguments... arguments)
{
    static_assert(sizeof...(Arguments) <= 5);
    return system_call_detail::call(number, system_call_detail::asRegister(arguments)...);
}

[[noreturn]] inline void exitProcess(int status)
{
    systemCall(__NR_exit_group, status);
    __builtin_unreachable();
}

} // namespace sandbox_steps
