// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "TapKeyEventTranslator.h"
#include "XInput2Connection.h"

#include <QuorvantisPlatform/tapkey/FunctionKeyTapDriver.h>

#include <QByteArray>

#include <memory>
#include <optional>

// Observes the tap key (the hold key, `kDefaultHoldKeyName`) with every other key, button 1 to 7
// and wheel step of the desktop through XInput 2 raw events, over a connection of its own read on
// the main thread. It grabs nothing and holds nothing back: every event reaches the focused
// application whatever the decision, so the tap key must be harmless alone.
//
// Installing fails in a Wayland session (XWayland sees keys only while one of its clients has the
// focus), without XInput 2.1, or when the selection fails; a lost connection is reported as
// `unavailable` on a later turn.
class XInputTapKeyDriver final : public FunctionKeyTapDriver {
public:
    // `tapKeyName` is an X keysym name.
    explicit XInputTapKeyDriver(QByteArray tapKeyName);
    ~XInputTapKeyDriver() override;

    bool install(Receive receive, Interrupted interrupted) override;
    void stop() override;
    bool isInstalled() const override;
    bool isTapKeyDown() const override;

private:
    void handle(const XInput2RawEvent &event);

    QByteArray m_tapKeyName;
    std::unique_ptr<XInput2Connection> m_connection;
    std::optional<TapKeyEventTranslator> m_translator;
    int m_tapKeyCode = 0;
    quint64 m_generation = 0;
    Receive m_receive;
    Interrupted m_interrupted;
};
