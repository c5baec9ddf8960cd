// SPDX-License-Identifier: GPL-3.0-or-later
#include "InstanceClaim.h"

#include "InstanceDirectory.h"

#include <QuorvantisFoundation/Clock.h>
#include <QuorvantisFoundation/Scheduler.h>
#include <QuorvantisFoundation/SecureFiles.h>
#include <QuorvantisPlatform/linux/OpenedUrlForwarder.h>

#include <QDir>

#include <algorithm>
#include <thread>

namespace {
// How often a launch looks again while the holder has no listener yet (it is still starting).
constexpr std::chrono::milliseconds kRetryInterval { 100 };
}

InstanceClaim claimInstance(const QString &stateFolder, const QStringList &urls, std::chrono::milliseconds wait)
{
    ensurePrivateDirectory(stateFolder);
    // Named once the folder exists, as the holder names it.
    const QString instanceFolder = instanceDirectory(stateFolder);
    const QString lockFile = QDir(stateFolder).filePath(QStringLiteral("instance.lock"));
    const Deadline deadline(systemClock(), systemClock().now() + wait);
    for (;;) {
        if (std::optional<FileLock> lock = FileLock::tryAcquire(lockFile))
            return InstanceClaim { .outcome = InstanceClaim::Outcome::holds, .lock = std::move(lock) };
        if (deadline.hasExpired())
            return InstanceClaim { .outcome = InstanceClaim::Outcome::alreadyRunning, .lock = std::nullopt };
        // A holder that took the connection but does not answer (stopped, or busy) is given the
        // rest of the wait on that one connection, so that the URLs reach it once at most.
        const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline.remaining());
        switch (forwardOpenedUrls(instanceFolder, urls, remaining)) {
        case OpenedUrlHandOver::acknowledged:
            return InstanceClaim { .outcome = InstanceClaim::Outcome::handedOver, .lock = std::nullopt };
        case OpenedUrlHandOver::unanswered:
            break;
        case OpenedUrlHandOver::nobodyListens:
            std::this_thread::sleep_for(std::min(kRetryInterval, remaining));
            break;
        }
    }
}
