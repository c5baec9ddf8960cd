// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ProductUpdateSafety.h"

#include <memory>

// Holds one ticket of a work tracker for as long as it lives; without a tracker it holds nothing.
// A move hands the ticket on; the moved-from object holds nothing.
class ScopedWorkTicket {
public:
    explicit ScopedWorkTicket(std::shared_ptr<ProductWorkTracker> tracker)
        : m_tracker(std::move(tracker))
        , m_ticket(m_tracker ? m_tracker->begin() : QUuid())
    {
    }
    ScopedWorkTicket(const ScopedWorkTicket &) = delete;
    ScopedWorkTicket &operator=(const ScopedWorkTicket &) = delete;
    ScopedWorkTicket(ScopedWorkTicket &&other) noexcept
        : m_tracker(std::move(other.m_tracker))
        , m_ticket(other.m_ticket)
    {
    }
    ~ScopedWorkTicket()
    {
        if (m_tracker)
            m_tracker->end(m_ticket);
    }

private:
    std::shared_ptr<ProductWorkTracker> m_tracker;
    const QUuid m_ticket;
};
