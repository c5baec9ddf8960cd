// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMetaObject>

#include <functional>

class QObject;

// Whether this process may type into and read from other applications: on Linux, an X11 display
// with the XTEST extension (typing) and the desktop's accessibility support switched on (reading
// back; applications show their text on the accessibility bus only then). The display is asked on
// every call; the accessibility switch is followed from the bus's announcements, so the answer is
// current without waiting on the bus.
bool isAccessibilityTrusted();

// Switches the desktop's accessibility support on and returns the trust as isAccessibilityTrusted()
// sees it afterwards. Applications started while it was off may show their text only once they are
// restarted. Shows nothing: the caller tells the user.
bool requestAccessibilityTrust();

// Calls `changed` on `receiver`'s thread after each switch of the desktop's accessibility support,
// on or off, made here or anywhere else, while `receiver` exists and the connection is kept.
QMetaObject::Connection watchAccessibilityTrust(QObject &receiver, std::function<void()> changed);
