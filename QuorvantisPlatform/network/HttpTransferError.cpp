// SPDX-License-Identifier: GPL-3.0-or-later
#include "HttpTransferError.h"

namespace {

using Case = HttpTransferError::Case;

QString describe(Case errorCase, const QString &reason)
{
    switch (errorCase) {
    case Case::network:
        return QStringLiteral("The network request failed: ") + reason;
    case Case::timedOut:
        return QStringLiteral("The network request timed out.");
    case Case::oversized:
        return QStringLiteral("The server's reply was larger than expected.");
    case Case::notLoopback:
        return QStringLiteral("The request was refused because its server is not on this computer.");
    case Case::closed:
        return QStringLiteral("The connection was already closed.");
    case Case::redirectRefused:
        return QStringLiteral("The server redirected the request to an address that is not allowed.");
    case Case::stoppedByReceiver:
        return QStringLiteral("The transfer was stopped.");
    }
    return {};
}

QString codeOf(Case errorCase)
{
    switch (errorCase) {
    case Case::network:
        return QStringLiteral("network");
    case Case::timedOut:
        return QStringLiteral("timed_out");
    case Case::oversized:
        return QStringLiteral("oversized");
    case Case::notLoopback:
        return QStringLiteral("not_loopback");
    case Case::closed:
        return QStringLiteral("closed");
    case Case::redirectRefused:
        return QStringLiteral("redirect_refused");
    case Case::stoppedByReceiver:
        return QStringLiteral("stopped_by_receiver");
    }
    return {};
}

} // namespace

HttpTransferError::HttpTransferError(Case errorCase, const QString &reason)
    : UserFacingError(describe(errorCase, reason), codeOf(errorCase))
    , m_case(errorCase)
{
}
