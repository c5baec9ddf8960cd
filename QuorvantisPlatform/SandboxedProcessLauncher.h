// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

// One program to run in the sandbox.
struct SandboxedCommand {
    QString program;          // absolute path
    QStringList arguments;
    QString workingDirectory; // with symbolic links resolved; the one folder the program may change
    QStringList environment;  // "NAME=value", exactly these and nothing inherited
    bool useGPU = false;      // whether the program may open the GPU's device files
    // Names of files in the working folder that the program writes for its caller, who reads them
    // once it has ended: each is there (empty where the program wrote nothing) from the start. What
    // else the program writes there may be gone once it ends.
    QStringList outputFiles{};
};

// What a look at a started child found.
struct SandboxedChildState {
    enum class Kind {
        running,
        exited,        // the program ran and ended; `exitCode` says how
        sandboxFailed, // the sandbox could not be set up, so the program never ran
        sandboxRefused, // the kernel refused both user namespaces and Landlock, so the program never ran
        programFailed, // the sandbox stood but the program could not be executed
        waitFailed,    // the child could not be waited for; it is forgotten
    };
    Kind kind = Kind::running;
    int exitCode = 0; // exited: the exit code, or 128 + the number of the signal that ended it

    bool operator==(const SandboxedChildState &) const = default;
};

// A child started in the sandbox. It leads a process group of its own, which its own children
// join and cannot leave: once the child has ended, what is left of the group is killed before the
// child is reaped, so nothing a run started outlives it; nor does it outlive the process that
// started it, however that process ends. Calls are not synchronised: the owner serialises them,
// and keeps the kill and the poll under one lock so that a kill never reaches a recycled process id.
class SandboxedChild {
public:
    virtual ~SandboxedChild() = default;

    virtual qint32 processId() const = 0;
    // SIGKILL to the child's whole process group. Only while poll() still reports `running`.
    virtual void killGroup() = 0;
    // Reaps the child, without blocking, once it has ended, after killing the rest of its process
    // group and before waiting for each process of that group to have died (within a moment; a
    // few seconds at most, on a loaded machine). After anything but `running` the process id is
    // no longer the child's.
    virtual SandboxedChildState poll() = 0;
    // Returns once the child has ended or `timeout` has passed, whichever is first, without
    // reaping it: poll() tells which. May run beside killGroup() on another thread.
    virtual void waitForEnd(std::chrono::milliseconds timeout) = 0;
};

struct SandboxedStart {
    enum class Failure { none, sandbox, program };
    std::unique_ptr<SandboxedChild> child{}; // set when nothing failed
    Failure failure = Failure::none;
};

// Starts programs that must not reach any network, the user's other processes or the user's files
// (the speech recognizer): standard streams on "/dev/null", no descriptor beyond them, the given
// folder and environment, a process group of their own. There is no unsandboxed fallback.
class SandboxedProcessLauncher {
public:
    virtual ~SandboxedProcessLauncher() = default;

    // Whether the sandbox launcher is an executable file; nothing can run without it.
    virtual bool isAvailable() const = 0;
    // Starts `command`, or says why nothing started (`program` when the spawn itself failed).
    virtual SandboxedStart start(const SandboxedCommand &command) = 0;
};
