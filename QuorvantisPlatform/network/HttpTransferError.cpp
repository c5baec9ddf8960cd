// SPDX-License-Identifier: GPL-3.0-or-later
#include "HttpTransferError.h"

namespace {

using Case = HttpTransferError::Case;
using HttpTransferErrorCondition = HttpTransferError::Condition;

// Our own sentence per condition: the platform's error texts can carry the URL with its query.
QString describe(HttpTransferErrorCondition condition)
{
    // With no default label, a compiler that checks switches can point out an enumerator added
    // without its sentence. `other` breaks out to the general sentence below, which also serves a
    // value outside the enumeration.
    switch (condition) {
    case HttpTransferErrorCondition::notConnected:
        return QStringLiteral("The network connection is unavailable.");
    case HttpTransferErrorCondition::connectionLost:
        return QStringLiteral("The network connection was lost.");
    case HttpTransferErrorCondition::hostNotFound:
        return QStringLiteral("The server could not be found.");
    case HttpTransferErrorCondition::cannotConnect:
        return QStringLiteral("Could not connect to the server.");
    case HttpTransferErrorCondition::secureConnection:
        return QStringLiteral("A secure connection to the server could not be made.");
    case HttpTransferErrorCondition::other:
        break;
    }
    return QStringLiteral("The network request failed.");
}

// The condition changes the text for Case::network only; with any other case it is ignored. Both
// size cases share one sentence, so only their codes tell them apart.
QString describe(Case errorCase, HttpTransferErrorCondition condition)
{
    switch (errorCase) {
    case Case::network:
        return describe(condition);
    case Case::timedOut:
        return QStringLiteral("The network request timed out.");
    case Case::oversized:
    case Case::declaredOversized:
        return QStringLiteral("The server's reply was larger than expected.");
    case Case::notLoopback:
        return QStringLiteral("The request was refused because its server is not on this computer.");
    case Case::closed:
        return QStringLiteral("The connection was already closed.");
    case Case::redirectRefused:
        return QStringLiteral("The server redirected the request to an address that is not allowed.");
    case Case::stoppedByReceiver:
        return QStringLiteral("The transfer was stopped.");
    case Case::upgradeRefused:
        return QStringLiteral("The server refused the connection.");
    }
    return {};
}

// Tells cases apart but not conditions: hostNotFound and connectionLost both give "network", and a
// caller that needs the difference must ask condition().
QString codeOf(Case errorCase)
{
    switch (errorCase) {
    case Case::network:
        return QStringLiteral("network");
    case Case::timedOut:
        return QStringLiteral("timed_out");
    case Case::oversized:
        return QStringLiteral("oversized");
    case Case::declaredOversized:
        return QStringLiteral("declared_oversized");
    case Case::notLoopback:
        return QStringLiteral("not_loopback");
    case Case::closed:
        return QStringLiteral("closed");
    case Case::redirectRefused:
        return QStringLiteral("redirect_refused");
    case Case::stoppedByReceiver:
        return QStringLiteral("stopped_by_receiver");
    case Case::upgradeRefused:
        return QStringLiteral("upgrade_refused");
    }
    return {};
}

} // namespace

// Answers true only where the failure itself rules out that the request went out. Case::closed
// stays false because QtHostedSocket::cancel() also uses it for a connection that was already
// open, and upgradeRefused because the server has answered by then.
bool HttpTransferError::requestNeverSent() const
{
    return m_case == Case::notLoopback
        || (m_case == Case::network
            && (m_condition == Condition::hostNotFound || m_condition == Condition::cannotConnect
                || m_condition == Condition::secureConnection));
}

// The base class is built before the members, so the text and code are made from the parameters;
// m_case and m_condition hold nothing yet at that point.
HttpTransferError::HttpTransferError(Case errorCase, HttpTransferErrorCondition condition)
    : UserFacingError(describe(errorCase, condition), codeOf(errorCase))
    , m_case(errorCase)
    , m_condition(condition)
{
}

// The status is set after construction because the public constructor takes none; an error made
// through that constructor alone therefore has an empty upgradeStatus(), as does one made here
// with nullopt.
HttpTransferError HttpTransferError::upgradeRefused(std::optional<int> status)
{
    HttpTransferError error(Case::upgradeRefused);
    error.m_upgradeStatus = status;
    return error;
}
