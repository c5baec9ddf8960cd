// SPDX-License-Identifier: GPL-3.0-or-later
#include "X11ClipboardRequests.h"

#include <QCoreApplication>

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <optional>

namespace {
// The process of the client that made `window`; asked of the X server, which answers at once.
std::optional<qint32> processOfWindow(xcb_connection_t *connection, xcb_window_t window)
{
    const xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    // Null when the query fails, for instance because the window is already gone; the caller then
    // has no process to count for.
    xcb_res_query_client_ids_reply_t *reply
        = xcb_res_query_client_ids_reply(connection, xcb_res_query_client_ids(connection, 1, &spec), nullptr);
    if (!reply)
        return std::nullopt;
    std::optional<qint32> pid;
    // The walk ends at the first process id. The length is in bytes, so 4 means exactly one 32-bit
    // value to read.
    for (auto ids = xcb_res_query_client_ids_ids_iterator(reply); ids.rem && !pid; xcb_res_client_id_value_next(&ids)) {
        if ((ids.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) && ids.data->length == 4)
            pid = qint32(*xcb_res_client_id_value_value(ids.data));
    }
    std::free(reply);
    return pid;
}
}

X11ClipboardRequests::X11ClipboardRequests(xcb_connection_t *connection, const Atoms &atoms)
    : m_connection(connection)
    , m_atoms(atoms)
{
    // The connection owns this reply and caches it, so it is not freed here.
    const xcb_query_extension_reply_t *resources = xcb_get_extension_data(connection, &xcb_res_id);
    m_knowsProcesses = resources && resources->present;
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11ClipboardRequests::~X11ClipboardRequests()
{
    // The application may be destroyed first, and then there is no filter left to remove.
    if (QCoreApplication *application = QCoreApplication::instance())
        application->removeNativeEventFilter(this);
}

int X11ClipboardRequests::count(qint32 pid) const
{
    // A lookup with find adds no entry for a process that never asked.
    const auto found = m_requests.find(pid);
    return found == m_requests.end() ? 0 : found->second;
}

bool X11ClipboardRequests::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (!m_knowsProcesses || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit marks an event sent by another client: 0x9e becomes 0x1e, which is 30, a
    // selection request.
    if ((event->response_type & ~0x80) != XCB_SELECTION_REQUEST)
        return false;
    const auto *request = static_cast<const xcb_selection_request_event_t *>(message);
    // These two targets ask about the contents, not for them, so they do not count.
    if (request->selection != m_atoms.clipboard || request->target == m_atoms.targets
        || request->target == m_atoms.timestamp)
        return false;
    // Each request counts, so a process that fetches two formats one by one adds 2.
    if (const std::optional<qint32> pid = processOfWindow(m_connection, request->requestor))
        ++m_requests[*pid];
    // False even after counting, so that Qt still receives the event and answers it.
    return false;
}
