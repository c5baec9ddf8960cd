// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisViews/notices/ProductNotice.h>

#include <QList>

// Three notices at once, which no state of the session reaches: the area lays out any list.
inline QList<ProductNotice> threeNotices()
{
    using Kind = ProductNotice::Kind;
    using Severity = ProductNotice::Severity;
    using Action = ProductNotice::Action;
    return {
        { Kind::signingIn, Severity::progress, QStringLiteral("Signing in\u2026"), std::nullopt,
          { Action::openSignInBrowser, Action::cancelSignIn }, false },
        { Kind::error, Severity::error, QStringLiteral("Export failed."), QStringLiteral("Disk is full."), {}, true },
        { Kind::connection, Severity::warning, QStringLiteral("Could not reconnect to your account."),
          QStringLiteral("Check your connection, then retry."), { Action::retryConnection }, false },
    };
}
