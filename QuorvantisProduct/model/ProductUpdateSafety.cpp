// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductUpdateSafety.h"

namespace {
QString productUpdateSafetyDescriptionOf(ProductUpdateError::Kind kind)
{
    // There is no default case: a new kind needs its own sentence, since reaching Q_UNREACHABLE is
    // undefined behaviour.
    switch (kind) {
    case ProductUpdateError::Kind::busy:
        return QStringLiteral("Finish recording and wait for current work to complete before updating or quitting.");
    case ProductUpdateError::Kind::unavailable:
        return QStringLiteral("Updates are unavailable in this build.");
    case ProductUpdateError::Kind::cleanup:
        return QStringLiteral("Quorvantis could not finish saving its state. The app has been kept open.");
    }
    Q_UNREACHABLE();
}
}

QUuid ProductWorkTracker::begin()
{
    // Made before locking, so the lock covers just the insertion.
    const QUuid ticket = QUuid::createUuid();
    const std::lock_guard guard(m_lock);
    m_tickets.insert(ticket);
    return ticket;
}

void ProductWorkTracker::end(const QUuid &ticket)
{
    const std::lock_guard guard(m_lock);
    // Removing an absent id does nothing, so a repeated end() cannot release another holder's
    // ticket.
    m_tickets.remove(ticket);
}

bool ProductWorkTracker::isIdle() const
{
    const std::lock_guard guard(m_lock);
    // True at this moment only: another thread may call begin() once the lock is released.
    return m_tickets.isEmpty();
}

ProductUpdateError::ProductUpdateError(Kind kind)
    : UserFacingError(productUpdateSafetyDescriptionOf(kind))
    , m_kind(kind)
{
}
