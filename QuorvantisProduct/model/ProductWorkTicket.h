// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ProductUpdateSafety.h"

#include <QUuid>

#include <memory>

// One ticket of a ProductWorkTracker, begun when made and ended when dropped, on every way out of
// the work that holds it. Moving hands the ticket on. Without a tracker it is nothing.
class ProductWorkTicket {
public:
    explicit ProductWorkTicket(std::shared_ptr<ProductWorkTracker> tracker)
        : m_tracker(std::move(tracker))
        , m_ticket(m_tracker ? m_tracker->begin() : QUuid())
    {
    }
    ProductWorkTicket(ProductWorkTicket &&) noexcept = default;
    ProductWorkTicket(const ProductWorkTicket &) = delete;
    ProductWorkTicket &operator=(const ProductWorkTicket &) = delete;
    ProductWorkTicket &operator=(ProductWorkTicket &&) = delete;
    ~ProductWorkTicket()
    {
        if (m_tracker)
            m_tracker->end(m_ticket);
    }

private:
    std::shared_ptr<ProductWorkTracker> m_tracker; // null once moved from
    QUuid m_ticket;
};
