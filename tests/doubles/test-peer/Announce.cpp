// SPDX-License-Identifier: GPL-3.0-or-later
#include "PeerRoles.h"

#include <cstdio>

// Flushes each line because a piped stdout is otherwise buffered in blocks.
void announce(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}
