// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/FileLock.h>

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// Who runs on one state folder. The instance holds an exclusive lock on the folder's
// "instance.lock" for the life of its process (the kernel lets go of it when the process ends, so
// a lock of a process that died is simply free); a later launch hands its URLs, or its wish to see
// the window, to the instance listening in the instance folder and ends.
struct InstanceClaim {
    enum class Outcome {
        // This launch holds the lock: it runs, and listens in the instance folder once it can.
        holds,
        // The running instance took this launch's URLs.
        handedOver,
        // An instance holds the lock but did not take the URLs within the wait.
        alreadyRunning,
    };

    Outcome outcome = Outcome::alreadyRunning;
    // Held while the outcome is `holds`; keep it for the life of the process.
    std::optional<FileLock> lock;
};

// How long a later launch waits for the holder to take its URLs (it may be starting, or busy).
inline constexpr std::chrono::seconds kInstanceHandOverWait { 10 };

// Takes the lock of `stateFolder` (made 0700 when missing), or, while another process holds it,
// hands `urls` to the instance listening in its instanceDirectory(): again and again until it
// takes them or the lock comes free, for at most `wait`. Blocks the caller meanwhile. Throws
// FileError when the folder or its lock file cannot be made or locked.
InstanceClaim claimInstance(const QString &stateFolder, const QStringList &urls,
                            std::chrono::milliseconds wait = kInstanceHandOverWait);
