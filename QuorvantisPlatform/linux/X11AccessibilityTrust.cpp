// SPDX-License-Identifier: GPL-3.0-or-later
// Accessibility trust on an X11 desktop: key posting needs XTEST, read-back needs the desktop's
// accessibility support switched on.
#include <QuorvantisPlatform/AccessibilityTrust.h>

#include "AccessibilityBusStatus.h"
#include "XcbReply.h"

#include <QuorvantisFoundation/Clock.h>

#include <QByteArray>

#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>

namespace {
// The first check of a process asks on a new connection, often while the application being pasted
// into is starting and drawing on the same display: on a loaded machine a quarter second was too
// short for that, and the first paste then ended copy-only.
constexpr std::chrono::milliseconds kDisplayTimeout{2000};

bool askDisplayForXtest()
{
    const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t *)> connection(
        xcb_connect(nullptr, nullptr), xcb_disconnect);
    if (xcb_connection_has_error(connection.get()))
        return false;
    constexpr const char *kExtension = "XTEST";
    const auto cookie = xcb_query_extension(connection.get(), quint16(std::strlen(kExtension)), kExtension);
    const Deadline deadline(systemClock(), systemClock().now() + kDisplayTimeout);
    const auto reply = waitForXcbReply<xcb_query_extension_reply_t>(connection.get(), cookie, deadline);
    return reply && reply->present;
}

// An extension the display offers stays for the display's lifetime, so a display is asked only
// until it has said yes. Asked on every check, a reply that missed its deadline on a loaded machine
// made a trusted process untrusted for that one check: a paste then ended copy-only, and the one
// automatic request for trust was spent on it. The answer belongs to the display named by DISPLAY
// when it was given; another display is asked again.
bool displayHasXtest()
{
    static std::mutex guard;
    static std::optional<QByteArray> offeredBy;
    const QByteArray display = qgetenv("DISPLAY");
    {
        const std::lock_guard lock(guard);
        if (offeredBy == display)
            return true;
    }
    if (!askDisplayForXtest())
        return false;
    const std::lock_guard lock(guard);
    offeredBy = display;
    return true;
}
}

bool isAccessibilityTrusted()
{
    return AccessibilityBusStatus::shared().isEnabled() && displayHasXtest();
}

bool requestAccessibilityTrust()
{
    AccessibilityBusStatus::shared().enable();
    return isAccessibilityTrusted();
}

QMetaObject::Connection watchAccessibilityTrust(QObject &receiver, std::function<void()> changed)
{
    return QObject::connect(&AccessibilityBusStatus::shared(), &AccessibilityBusStatus::enabledChanged, &receiver,
                            std::move(changed));
}
