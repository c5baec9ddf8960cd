// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/SandboxedProcessLauncher.h>

#include <memory>
#include <vector>

// A sandbox launcher whose children end as the test says. Children report `polls` in order, the
// last one again and again, until their group is killed: then they end by SIGKILL. `started` and
// `groupKills` record what the code under test did.
class FakeSandboxedProcessLauncher final : public SandboxedProcessLauncher {
public:
    struct Record {
        std::vector<SandboxedCommand> started;
        int groupKills = 0;
    };

    bool available = true;
    SandboxedStart::Failure startFailure = SandboxedStart::Failure::none;
    std::vector<SandboxedChildState> polls{{.kind = SandboxedChildState::Kind::exited}};
    std::shared_ptr<Record> record = std::make_shared<Record>();

    bool isAvailable() const override { return available; }

    SandboxedStart start(const SandboxedCommand &command) override
    {
        if (startFailure != SandboxedStart::Failure::none)
            return {.failure = startFailure};
        record->started.push_back(command);
        return {.child = std::make_unique<Child>(polls, record)};
    }

private:
    class Child final : public SandboxedChild {
    public:
        Child(std::vector<SandboxedChildState> polls, std::shared_ptr<Record> record)
            : m_polls(std::move(polls))
            , m_record(std::move(record))
        {
        }
        qint32 processId() const override { return 4242; }
        void killGroup() override
        {
            ++m_record->groupKills;
            m_killed = true;
        }
        SandboxedChildState poll() override
        {
            if (m_killed)
                return {.kind = SandboxedChildState::Kind::exited, .exitCode = 128 + 9};
            const SandboxedChildState state = m_polls.at(m_next);
            if (m_next + 1 < m_polls.size())
                ++m_next;
            return state;
        }

    private:
        std::vector<SandboxedChildState> m_polls;
        std::size_t m_next = 0;
        bool m_killed = false;
        std::shared_ptr<Record> m_record;
    };
};
