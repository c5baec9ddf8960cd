// SPDX-License-Identifier: GPL-3.0-or-later
#include "XcbReply.h"

#include <xcb/xcbext.h>

#include <poll.h>

#include <chrono>

// Waits for one xcb reply up to a deadline, by alternating a non-blocking check for the reply with
// a poll of the connection's socket.
void *waitForXcbReply(xcb_connection_t *connection, unsigned int sequence, const Deadline &deadline)
{
    xcb_flush(connection);
    for (;;) {
        void *reply = nullptr;
        xcb_generic_error_t *error = nullptr;
        if (xcb_poll_for_reply(connection, sequence, &reply, &error)) {
            std::free(error);
            return reply;
        }
        if (xcb_connection_has_error(connection))
            return nullptr;
        // Rounded up, so 0.4 ms left becomes a 1 ms poll; rounding down would give up early.
        const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline.remaining());
        if (remaining <= std::chrono::milliseconds::zero()) {
            xcb_discard_reply(connection, sequence);
            return nullptr;
        }
        pollfd descriptor{xcb_get_file_descriptor(connection), POLLIN, 0};
        poll(&descriptor, 1, int(remaining.count()));
    }
}
