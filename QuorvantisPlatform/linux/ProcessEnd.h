// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Ends the process with `status`, for the end of main once its own objects are gone: standard
// streams are flushed, and the libraries' exit-time destructors do not run. Qt Multimedia keeps its
// connection to the sound server in one of those, and closes it there from outside the sound
// client's loop while that loop still runs; now and then the sound client aborts the process on
// it, after everything was saved. A build with the address sanitizer checks for leaks first, as
// exit would.
[[noreturn]] void endProcess(int status);
