// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/SandboxedProcessLauncher.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

// A sandbox launcher whose children end as the test says. Children report `polls` in order, the
// last one again and again, until their group is killed: then they end by SIGKILL. `started` and
// `groupKills` record what the code under test did.
class FakeSandboxedProcessLauncher final : public SandboxedProcessLauncher {
public:
    struct Record {
        std::vector<SandboxedCommand> started;
        std::atomic<int> groupKills = 0;   // counted on the run's thread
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
            const std::lock_guard lock(m_endLock);
            m_killed = true;
            m_ended.notify_all();
        }
        SandboxedChildState poll() override
        {
            if (isKilled())
                return {.kind = SandboxedChildState::Kind::exited, .exitCode = 128 + 9};
            const SandboxedChildState state = m_polls.at(m_next);
            if (m_next + 1 < m_polls.size())
                ++m_next;
            return state;
        }
        // A scripted child ends only by a kill, or at a poll whose script says so.
        void waitForEnd(std::chrono::milliseconds timeout) override
        {
            std::unique_lock lock(m_endLock);
            if (m_polls.at(m_next).kind == SandboxedChildState::Kind::running)
                m_ended.wait_for(lock, timeout, [this] { return m_killed; });
        }

    private:
        bool isKilled()
        {
            const std::lock_guard lock(m_endLock);
            return m_killed;
        }

        std::vector<SandboxedChildState> m_polls;
        std::size_t m_next = 0;
        std::mutex m_endLock;
        std::condition_variable m_ended;
        bool m_killed = false;
        std::shared_ptr<Record> m_record;
    };
};
