// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The application's updater as the update coordinator reaches it. The coordinator owns it; the
// updater holds the coordinator only weakly and reports back to it. Main thread only.
class ProductUpdaterBackend {
public:
    virtual ~ProductUpdaterBackend() = default;

    // The updater's own permission to start a check now (no update cycle is running).
    virtual bool canStartCheck() const = 0;
    // The updater's scheduled-check setting.
    virtual bool checksAutomatically() const = 0;
    virtual void setChecksAutomatically(bool checks) = 0;
    // Starts a check the user asked for.
    virtual void startUserCheck() = 0;
};
