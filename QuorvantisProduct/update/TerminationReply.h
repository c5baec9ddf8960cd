// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The answer to a request to quit: stay open, answer later through the reply callback, or quit
// at once.
enum class TerminationReply {
    cancel,
    later,
    now,
};
