// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/HoldKeyEventSource.h>

#include "XInput2Connection.h"

#include <QByteArray>

#include <memory>

// Observes the hold key through XInput2 raw key events selected on the root window over a display
// connection of its own (`XInput2Connection`).
//
// Health: the source is enabled while its connection is alive and its raw-key selection is in place
// on the root window. Losing the connection (the server went away or closed it) is how it becomes
// disabled by the system: it sends a sourceDisabled event, and enable() opens a new connection. On
// a live connection enable() selects the raw key events again.
class XInput2HoldKeyEventSource final : public HoldKeyEventSource {
public:
    // nullptr, with the reason logged, when there is no X display, its server lacks XInput 2.1, or
    // the named key is unknown or not on the keyboard.
    [[nodiscard]] static std::unique_ptr<XInput2HoldKeyEventSource> create(const QString &holdKeyName,
                                                                           Handler handler);
    ~XInput2HoldKeyEventSource() override;

    bool isEnabled() const override;
    void enable() override;

private:
    XInput2HoldKeyEventSource(QByteArray holdKeyName, Handler handler);
    // The connection with the key's code on its keyboard, or false with the reason logged.
    bool openConnection();

    QByteArray m_holdKeyName;
    Handler m_handler;
    std::unique_ptr<XInput2Connection> m_connection;
    quint32 m_keyCode = 0;
};
