// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

// Where the reconnection to the signed-in hosted account stands, with the notice the user sees.
class HostedAccountRestoration {
public:
    enum Case { idle, restoring, retryAvailable, signInRequired };

    // Any case but `signInRequired`, which carries its message.
    HostedAccountRestoration(Case value);
    // The last reconnection failed for a reason other than the connection; `message` is shown as it is.
    static HostedAccountRestoration signInRequiredWith(QString message);

    Case value() const { return m_case; }
    // None for `idle`; "Reconnecting to your account…" while restoring; the connection error's
    // sentence when a retry is available; the carried message when sign-in is required.
    std::optional<QString> message() const;

    bool operator==(const HostedAccountRestoration &) const = default;

private:
    Case m_case;
    QString m_signInMessage;
};
