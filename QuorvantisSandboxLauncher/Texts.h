// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Null-terminated texts, as the launcher compares them without a C library.
namespace sandbox_steps {

inline bool isText(const char *text, const char *expected)
{
    while (*text != '\0' && *text == *expected) {
        ++text;
        ++expected;
    }
    return *text == *expected;
}

} // namespace sandbox_steps
