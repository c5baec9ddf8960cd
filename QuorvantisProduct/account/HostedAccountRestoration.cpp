// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedAccountRestoration.h"

#include "HostedAccountRestoreError.h"

// Pairs each reconnection state with its notice; three states have a fixed answer, while
// `signInRequired` needs text of its own and is therefore built only through `signInRequiredWith`.
HostedAccountRestoration::HostedAccountRestoration(Case value)
    : m_case(value)
{
    Q_ASSERT(value != signInRequired);
}

HostedAccountRestoration HostedAccountRestoration::signInRequiredWith(QString message)
{
    // The constructor asserts against `signInRequired`, so the object starts as `idle` and is
    // switched once it exists.
    HostedAccountRestoration restoration(idle);
    restoration.m_case = signInRequired;
    restoration.m_signInMessage = std::move(message);
    return restoration;
}

std::optional<QString> HostedAccountRestoration::message() const
{
    switch (m_case) {
    case idle:
        return std::nullopt;
    case restoring:
        return QStringLiteral("Reconnecting to your account\u2026");
    case retryAvailable:
        return HostedAccountRestoreError::connectionUnavailable().description();
    case signInRequired:
        return m_signInMessage;
    }
    Q_UNREACHABLE();
}
