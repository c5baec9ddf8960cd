// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedSocketInbox.h"

#include <QuorvantisFoundation/SharedTask.h>

// Queues arriving messages and wakes waiting coroutines through m_change, on which receive()
// sleeps while the queue is empty.
void HostedSocketInbox::deliver(HostedSocketMessage message)
{
    m_received.push_back(std::move(message));
    m_change.announce();
}

void HostedSocketInbox::fail(HttpTransferError failure)
{
    if (!m_failure)
        m_failure = std::move(failure);
    m_change.announce();
}

QCoro::Task<HostedSocketMessage> HostedSocketInbox::receive()
{
    // The queue comes before the failure, so messages that arrived earlier are still handed out.
    // Checked again after each wake, as another receive() may have taken the message.
    while (m_received.empty()) {
        if (m_failure)
            throw *m_failure;
        const SharedTask<void> changed(m_change.next());
        ++m_waitingReceives;
        // Throws only once the inbox is gone: nothing of it is touched then.
        co_await changed;
        --m_waitingReceives;
    }
    HostedSocketMessage next = std::move(m_received.front());
    m_received.pop_front();
    co_return next;
}
