// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/tapkey/FunctionKeyTapDriver.h>

// A tap driver the test drives: it installs or fails as told, sends the inputs the test gives, and
// reports the tap stopped by the system when asked. The callbacks of the last installation stay
// reachable after a stop, as a late event of a replaced tap would.
class FakeFunctionKeyTapDriver final : public FunctionKeyTapDriver {
public:
    bool install(Receive receive, Interrupted interrupted) override
    {
        stop();
        ++installs;
        lastReceive = receive;
        lastInterrupted = interrupted;
        if (!installSucceeds)
            return false;
        m_receive = std::move(receive);
        m_interrupted = std::move(interrupted);
        return true;
    }
    void stop() override
    {
        m_receive = {};
        m_interrupted = {};
    }
    bool isInstalled() const override { return bool(m_receive); }
    bool isTapKeyDown() const override { return tapKeyDown; }

    // One event as the installed tap sees it; `pass` with no tap.
    FunctionKeyTapDecision send(const FunctionKeyInput &input)
    {
        const Receive receive = m_receive;
        return receive ? receive(input) : FunctionKeyTapDecision::pass();
    }
    // The system stopped the installed tap.
    void disable(FunctionKeyEventSourceStatus status)
    {
        if (const Interrupted interrupted = m_interrupted)
            interrupted(status);
    }

    bool installSucceeds = true;
    bool tapKeyDown = false;
    int installs = 0;
    Receive lastReceive;
    Interrupted lastInterrupted;

private:
    Receive m_receive;
    Interrupted m_interrupted;
};
