// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/FileDescriptor.h>
#include <QuorvantisPlatform/SandboxedProcessLauncher.h>

// A child of PosixSpawnSandboxLauncher: its process id, the read end of its status pipe, which is
// read once the child has been reaped, and the write end of its lifeline, closed then too (or when
// the child is forgotten), which ends the launcher's run guard.
class SandboxChild final : public SandboxedChild {
public:
    SandboxChild(qint32 processId, FileDescriptor statusPipe, FileDescriptor lifeline);

    qint32 processId() const override { return m_processId; }
    void killGroup() override;
    SandboxedChildState poll() override;
    void waitForEnd(std::chrono::milliseconds timeout) override;

private:
    void endGroup();
    void awaitGroupEnd();
    SandboxedChildState outcome(int waitStatus);

    qint32 m_processId;
    FileDescriptor m_statusPipe;
    FileDescriptor m_lifeline;
    // Readable once the child has ended; invalid where the kernel has no process descriptors.
    FileDescriptor m_endNotifier;
};
