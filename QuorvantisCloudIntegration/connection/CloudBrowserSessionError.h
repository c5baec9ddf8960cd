// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <exception>

// How a browser session of a sign-in ended without a callback. The codes are fixed: the handoff
// record tells them apart.
class CloudBrowserSessionError : public std::exception {
public:
    enum Code : int {
        // The user closed the session or refused the sign-in.
        cancelledLogin = 1,
        // The session had no window to be shown over.
        presentationContextMissing = 2,
        // The window it was given cannot show it.
        presentationContextInvalid = 3,
    };

    explicit CloudBrowserSessionError(int code) : m_code(code) {}

    int code() const { return m_code; }
    const char *what() const noexcept override { return "the sign-in browser session failed"; }

private:
    int m_code;
};
