// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The browser step of one in-app sign-in: shows the broker's authorization page and hands the
// callback to the completion it was made with.
class CloudBrowserSession {
public:
    virtual ~CloudBrowserSession() = default;

    // Whether the session started.
    virtual bool start() = 0;
    virtual void cancel() = 0;
};
