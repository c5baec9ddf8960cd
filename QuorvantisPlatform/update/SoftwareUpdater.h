// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <functional>
#include <memory>

class SoftwareUpdaterDelegate;
class UpdateUserDriver;

// The application's updater, created unstarted: the settings below are made before start(), which
// begins the scheduled checks. Every cycle asks and informs its delegate. Main thread only.
class SoftwareUpdater {
public:
    virtual ~SoftwareUpdater() = default;

    virtual void setAutomaticallyDownloadsUpdates(bool downloads) = 0;
    virtual void setSendsSystemProfile(bool sends) = 0;
    // Throws UpdaterError when this copy cannot update itself.
    virtual void start() = 0;
    // No update cycle is running.
    virtual bool canCheckForUpdates() const = 0;
    // The scheduled-check setting.
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool checks) = 0;
    // Starts a check the user asked for.
    virtual void checkForUpdates() = 0;
};

// Makes the unstarted updater that verifies everything it reads with `publicKey` (32 raw bytes)
// and asks `delegate`, which outlives it.
using SoftwareUpdaterFactory =
    std::function<std::unique_ptr<SoftwareUpdater>(SoftwareUpdaterDelegate &delegate, const QByteArray &publicKey)>;
