// SPDX-License-Identifier: GPL-3.0-or-later
#include "XcbWindowTitles.h"

#include "XcbReply.h"

#include <QuorvantisFoundation/Clock.h>

#include <QtDebug>

#include <xcb/res.h>

#include <chrono>
#include <cstring>

namespace {
// What one lookup may take in all, the X server's answers included.
constexpr std::chrono::milliseconds kLookupBudget{250};

// Longest title read, in 32-bit units; a longer one is treated as no title rather than cut.
constexpr quint32 kTitleLongs = 16384;
// Longest stacking list read, in windows.
constexpr quint32 kClientListLongs = 4096;

// Each call starts a fresh budget. Callers take one deadline and hand it to all their requests, so
// the steps share 250 ms instead of getting 250 ms each.
Deadline lookupDeadline()
{
    return Deadline(systemClock(), systemClock().now() + kLookupBudget);
}

// A time-out and an X error both come back as XCB_ATOM_NONE, which is 0, so callers can test the
// result as a boolean.
quint32 xcbWindowTitlesInternAtom(xcb_connection_t *connection, const char *name, const Deadline &deadline)
{
    const auto cookie = xcb_intern_atom(connection, 0, quint16(std::strlen(name)), name);
    const auto reply = waitForXcbReply<xcb_intern_atom_reply_t>(connection, cookie, deadline);
    return reply ? reply->atom : quint32(XCB_ATOM_NONE);
}

XcbReplyPtr<xcb_get_property_reply_t> xcbWindowTitlesReadProperty(xcb_connection_t *connection, quint32 window,
                                                    quint32 property, quint32 type, quint32 longs,
                                                    const Deadline &deadline)
{
    const auto cookie = xcb_get_property(connection, 0, window, property, type, 0, longs);
    auto reply = waitForXcbReply<xcb_get_property_reply_t>(connection, cookie, deadline);
    // A property that is not set is reported with type None, so this test rejects it along with
    // one of an unexpected type. Callers can then read the value as the type they asked for.
    if (!reply || reply->type != type)
        return nullptr;
    return reply;
}
}

std::unique_ptr<XcbWindowTitles> XcbWindowTitles::create()
{
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect() does not return null on failure but a connection in an error state, which
    // still has to be released with xcb_disconnect().
    if (xcb_connection_has_error(connection)) {
        qWarning("Window titles unavailable: no X display");
        xcb_disconnect(connection);
        return nullptr;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Steps to the screen that the display name selects; if the list ends first, screens.rem is 0
    // and the check below rejects it.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    // Asked first so that its answer is in before the atoms': the extension's first use would
    // otherwise wait for it without a limit.
    xcb_prefetch_extension_data(connection, &xcb_res_id);
    const Deadline deadline = lookupDeadline();
    Atoms atoms;
    atoms.activeWindow = xcbWindowTitlesInternAtom(connection, "_NET_ACTIVE_WINDOW", deadline);
    atoms.clientListStacking = xcbWindowTitlesInternAtom(connection, "_NET_CLIENT_LIST_STACKING", deadline);
    atoms.windowName = xcbWindowTitlesInternAtom(connection, "_NET_WM_NAME", deadline);
    atoms.utf8String = xcbWindowTitlesInternAtom(connection, "UTF8_STRING", deadline);
    // One missing atom is enough to fail, since a lookup needs all four.
    if (!screens.rem || !atoms.activeWindow || !atoms.clientListStacking || !atoms.windowName
        || !atoms.utf8String) {
        qWarning("Window titles unavailable: the X display did not answer");
        xcb_disconnect(connection);
        return nullptr;
    }
    // This answer is cached by the connection and belongs to it, so it must not be freed.
    const xcb_query_extension_reply_t *resources = xcb_get_extension_data(connection, &xcb_res_id);
    if (!resources || !resources->present) {
        qWarning("Window titles unavailable: the X server has no X-Resource extension");
        xcb_disconnect(connection);
        return nullptr;
    }
    // The new object takes over the connection and closes it in its destructor; the failing paths
    // above have to close it themselves.
    return std::unique_ptr<XcbWindowTitles>(new XcbWindowTitles(connection, screens.data->root, atoms));
}

XcbWindowTitles::XcbWindowTitles(xcb_connection_t *connection, quint32 root, const Atoms &atoms)
    : m_connection(connection)
    , m_root(root)
    , m_atoms(atoms)
{
}

XcbWindowTitles::~XcbWindowTitles()
{
    xcb_disconnect(m_connection);
}

std::optional<QString> XcbWindowTitles::activeWindowTitle(qint32 pid) const
{
    const std::lock_guard lock(m_mutex);
    // Taken after the lock, so time spent waiting for another thread's lookup does not use up this
    // one's budget.
    const Deadline deadline = lookupDeadline();
    const auto window = windowOfProcess(pid, deadline);
    if (!window)
        return std::nullopt;
    return windowTitle(*window, deadline);
}

// Prefers the active window if the process owns it, and otherwise takes the topmost of its windows
// in the stacking list.
std::optional<quint32> XcbWindowTitles::windowOfProcess(qint32 pid, const Deadline &deadline) const
{
    // One 32-bit unit is requested, so a valid answer is exactly 4 bytes long; an empty property
    // fails the length test and the stacking list is tried.
    if (const auto active = xcbWindowTitlesReadProperty(m_connection, m_root, m_atoms.activeWindow, XCB_ATOM_WINDOW,
                                         1, deadline);
        active && xcb_get_property_value_length(active.get()) == 4) {
        const quint32 window = *static_cast<const quint32 *>(xcb_get_property_value(active.get()));
        // An unknown owner is an empty optional, which equals no pid, so a failed query counts as
        // no match.
        if (window != XCB_WINDOW_NONE && processOfWindow(window, deadline) == pid)
            return window;
    }
    const auto stacking = xcbWindowTitlesReadProperty(m_connection, m_root, m_atoms.clientListStacking,
                                       XCB_ATOM_WINDOW, kClientListLongs, deadline);
    if (!stacking)
        return std::nullopt;
    // The ids point into the reply, which has to outlive the loop. A 12-byte value holds three
    // windows, tried at indices 2, 1 and 0.
    const auto *windows = static_cast<const quint32 *>(xcb_get_property_value(stacking.get()));
    // The list runs bottom to top.
    for (int i = xcb_get_property_value_length(stacking.get()) / 4 - 1; i >= 0; --i) {
        // Each window costs a round trip, so a long list could use up the budget; without this
        // test a request would still be sent for each remaining window.
        if (deadline.hasExpired())
            return std::nullopt;
        if (processOfWindow(windows[i], deadline) == pid)
            return windows[i];
    }
    return std::nullopt;
}

std::optional<qint32> XcbWindowTitles::processOfWindow(quint32 window, const Deadline &deadline) const
{
    // The window id stands for the client that created it, and the mask asks only for that
    // client's process id as the server knows it.
    const xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    const auto cookie = xcb_res_query_client_ids(m_connection, 1, &spec);
    const auto reply = waitForXcbReply<xcb_res_query_client_ids_reply_t>(m_connection, cookie, deadline);
    if (!reply)
        return std::nullopt;
    for (auto ids = xcb_res_query_client_ids_ids_iterator(reply.get()); ids.rem;
         xcb_res_client_id_value_next(&ids)) {
        // The length is in bytes: a process id is a single 32-bit value, so other sizes are
        // skipped.
        if ((ids.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) && ids.data->length == 4)
            return qint32(*xcb_res_client_id_value_value(ids.data));
    }
    return std::nullopt;
}

std::optional<QString> XcbWindowTitles::windowTitle(quint32 window, const Deadline &deadline) const
{
    const auto title = xcbWindowTitlesReadProperty(m_connection, window, m_atoms.windowName, m_atoms.utf8String,
                                    kTitleLongs, deadline);
    // Bytes left over mean that the title exceeds 16384 units of 4 bytes, which is 65536 bytes.
    if (!title || title->bytes_after != 0)
        return std::nullopt;
    // The value is not null-terminated, so its length has to be passed along.
    return QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(title.get())),
                             xcb_get_property_value_length(title.get()));
}
