// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/Scheduler.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

struct XcbFree {
    void operator()(void *pointer) const { std::free(pointer); }
};

// A reply of the X server, freed with free() as xcb asks.
template<typename Reply>
using XcbReplyPtr = std::unique_ptr<Reply, XcbFree>;

// Waits until `deadline` for the reply to request `sequence`: a grabbed or stuck X server must not
// hold the caller. Null on an X error, a broken connection or a time-out (a late reply is then
// discarded). The connection must not be read by anyone else meanwhile.
void *waitForXcbReply(xcb_connection_t *connection, unsigned int sequence, const Deadline &deadline);

template<typename Reply, typename Cookie>
XcbReplyPtr<Reply> waitForXcbReply(xcb_connection_t *connection, Cookie cookie, const Deadline &deadline)
{
    return XcbReplyPtr<Reply>(static_cast<Reply *>(waitForXcbReply(connection, cookie.sequence, deadline)));
}
