// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedTitleRefresh.h"

#include "HostedIdentifier.h"

#include <QuorvantisFoundation/DeferredLauncher.h>

#include <utility>

// Keeps one cancellable poll per recording key, each launched as a coroutine that alternates a
// wait with a title check until the check is done, something fails or the delays run out. The
// table of polls is the shared state: a poll goes on only while its own generation is still listed
// there, so removing or replacing the entry is enough to retire it.
HostedTitleRefresh::HostedTitleRefresh(QList<quint64> delays, Sleep sleep)
    : m_delays(std::move(delays))
    , m_sleep(std::move(sleep))
{
}

HostedTitleRefresh::~HostedTitleRefresh()
{
    cancelAll();
}

void HostedTitleRefresh::start(const QString &id, Refresh refresh)
{
    const QString key = HostedIdentifier::key(id);
    stop(key);
    // Counted after the stop above: with four polls running, restarting one of them leaves three
    // and passes, while a fifth recording finds four and is turned away.
    if (m_tasks.size() >= maximumPolls)
        return;
    const QUuid generation = QUuid::createUuid();
    const CancellationSource cancellation;
    SharedTask<void> task = launch(this, [owner = QPointer<HostedTitleRefresh>(this), key, generation, delays = m_delays,
                                          sleep = m_sleep, refresh = std::move(refresh), token = cancellation.token()] {
        return poll(owner, key, generation, delays, sleep, refresh, token);
    });
    m_tasks.insert(key, Poll{generation, std::move(task), cancellation});
}

void HostedTitleRefresh::stop(const QString &id)
{
    // Taken out first: the cancellation may run the poll to its end at once.
    const auto found = m_tasks.find(HostedIdentifier::key(id));
    if (found == m_tasks.end())
        return;
    CancellationSource cancellation = found->cancellation;
    m_tasks.erase(found);
    cancellation.cancel();
}

void HostedTitleRefresh::cancelAll()
{
    // Emptied before cancelling, so a poll that ends at once cannot alter the table being
    // iterated.
    QHash<QString, Poll> running = std::exchange(m_tasks, {});
    for (Poll &poll : running)
        poll.cancellation.cancel();
}

bool HostedTitleRefresh::isCurrent(const QString &key, const QUuid &generation) const
{
    const auto found = m_tasks.constFind(key);
    return found != m_tasks.cend() && found->generation == generation;
}

QCoro::Task<void> HostedTitleRefresh::poll(QPointer<HostedTitleRefresh> owner, QString key, QUuid generation,
                                           QList<quint64> delays, Sleep sleep, Refresh refresh,
                                           CancellationToken cancellation)
{
    for (const quint64 delay : std::as_const(delays)) {
        try {
            QCoro::Task<void> waiting = sleep(delay, cancellation);
            co_await std::move(waiting);
        } catch (...) {
            break;
        }
        // The owner may have been destroyed, or this poll replaced, during the wait.
        if (cancellation.isCancelled() || !owner || !owner->isCurrent(key, generation))
            break;
        // Stays true if the check throws, which ends the loop below.
        bool done = true;
        try {
            QCoro::Task<bool> checking = refresh(cancellation);
            done = co_await std::move(checking);
        } catch (...) {
            // A poll reports nothing; its failure only ends it.
        }
        if (done)
            break;
    }
    // A replaced poll must leave its successor's entry alone.
    if (owner && owner->isCurrent(key, generation))
        owner->m_tasks.remove(key);
}
