// SPDX-License-Identifier: GPL-3.0-or-later
#include "ModalStart.h"

#include <QMetaObject>

#include <memory>

namespace {
// On the main thread only, as every widget is.
bool g_modalStarted = false;

// Held by the call on its way and while it runs: the start is over once the call ran or was
// dropped with its context.
struct ModalStartHeld {
    ModalStartHeld() { g_modalStarted = true; }
    ~ModalStartHeld() { g_modalStarted = false; }
    ModalStartHeld(const ModalStartHeld &) = delete;
    ModalStartHeld &operator=(const ModalStartHeld &) = delete;
};
}

void startModalLater(QObject &context, std::function<void()> open)
{
    if (g_modalStarted)
        return;
    QMetaObject::invokeMethod(
        &context, [held = std::make_shared<ModalStartHeld>(), open = std::move(open)] { open(); },
        Qt::QueuedConnection);
}
