// SPDX-License-Identifier: GPL-3.0-or-later
#include "SecureRandom.h"

#include <sys/random.h>

#include <cerrno>

bool systemSecureRandom(std::span<char> bytes)
{
    ssize_t read = -1;
    do {
        read = ::getrandom(bytes.data(), bytes.size(), 0);
    } while (read < 0 && errno == EINTR);   // a signal while the pool was still filling
    return read >= 0 && size_t(read) == bytes.size();
}
