// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <mutex>

// A shared library this program binds at its first call rather than loads at its start: the
// sound server's client, audio files and resampling, accessibility, the secret store, signature
// checks and the X extensions are not needed to show the window, and loading them (with all they
// load in turn) took a large share of the launch. The build (cmake/BindOnFirstCall.cmake) makes a
// stub for each function such a library exports; the first call of any of them opens the library
// and binds that function, on whichever thread makes it.
struct FirstCallLibrary {
    const char *soname;
    const char *const *symbols;
    void **slots;
    std::once_flag opened {};
    void *handle = nullptr;
};

// The address of `library`'s function number `index`, which from now on its stub jumps to. When the
// library or the function cannot be had (a broken installation), says so on standard error and
// ends the process with status 127, as the dynamic loader does for a library missing at start.
extern "C" [[gnu::visibility("hidden")]] void *quorvantis_first_call_resolve(FirstCallLibrary *library, unsigned long index) noexcept;
