// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductUpdaterCoordinator.h"

ProductUpdaterCoordinator::ProductUpdaterCoordinator(QObject *parent)
    : QObject(parent)
{
}

QString ProductUpdaterCoordinator::busyMessage()
{
    return QStringLiteral("Finish recording and wait for current work to complete before updating or quitting.");
}

bool ProductUpdaterCoordinator::isAvailable() const
{
    return false;
}

std::optional<QString> ProductUpdaterCoordinator::message() const
{
    return m_message;
}

bool ProductUpdaterCoordinator::hasAvailableUpdate() const
{
    return false;
}

bool ProductUpdaterCoordinator::canCheck() const
{
    return false;
}

bool ProductUpdaterCoordinator::automaticallyChecks() const
{
    return false;
}

void ProductUpdaterCoordinator::setAutomaticallyChecks(bool)
{
    // Without an updater there is nothing to apply the flag to.
    Q_EMIT changed();
}

void ProductUpdaterCoordinator::checkForUpdates()
{
    // Without an updater no check can start.
    setMessage(busyMessage());
}

void ProductUpdaterCoordinator::setMessage(std::optional<QString> message)
{
    m_message = std::move(message);
    Q_EMIT changed();
}
