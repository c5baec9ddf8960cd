// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Header-only: it uses the application shell's interface, which this folder's library does not link.

#include <QuorvantisApp/shortcut/FunctionKeyEventSource.h>

#include <utility>

// A tap-key source the test drives: it sends the inputs the test gives while started and changes
// its status when told.
class FakeFunctionKeyEventSource final : public FunctionKeyEventSource {
public:
    FunctionKeyEventSourceStatus status() const override { return m_status; }
    void setStatusDidChange(StatusDidChange statusDidChange) override { m_statusDidChange = std::move(statusDidChange); }
    void start(Handler handler) override
    {
        stop();
        ++starts;
        m_handler = std::move(handler);
        setStatus(statusWhenStarted);
    }
    void stop() override
    {
        m_handler = {};
        setStatus(FunctionKeyEventSourceStatus::stopped);
    }

    bool isStarted() const { return bool(m_handler); }
    void send(const FunctionKeyInput &input) const
    {
        if (const Handler handler = m_handler)
            handler(input);
    }
    // Announced only when it changes, as the real source does.
    void setStatus(FunctionKeyEventSourceStatus status)
    {
        if (std::exchange(m_status, status) == status)
            return;
        if (const StatusDidChange statusDidChange = m_statusDidChange)
            statusDidChange(status);
    }

    FunctionKeyEventSourceStatus statusWhenStarted = FunctionKeyEventSourceStatus::ready;
    int starts = 0;

private:
    FunctionKeyEventSourceStatus m_status = FunctionKeyEventSourceStatus::stopped;
    StatusDidChange m_statusDidChange;
    Handler m_handler;
};
