// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibrarySearchIndexer.h"

#include <QuorvantisFoundation/BlockingPool.h>
#include <QuorvantisProduct/session/ProductSession.h>

#include <QFutureWatcher>

namespace {
// One index at a time: a newer list waits for the thread instead of competing with it.
BlockingPool &librarySearchPool()
{
    static BlockingPool pool(QStringLiteral("quorvantis.library-search"), 1);
    return pool;
}
}

LibrarySearchIndexer::LibrarySearchIndexer(ProductSession &session, QObject *parent)
    : QObject(parent)
{
    // The list arrives with the announcement, before the session stores it.
    connect(&session, &ProductSession::recordingsChanged, this, &LibrarySearchIndexer::rebuild);
    rebuild(session.recordings());
}

void LibrarySearchIndexer::rebuild(const QList<RecordingItem> &recordings)
{
    const quint64 generation = ++m_generation;
    m_prepared.reset();
    using Result = std::shared_ptr<const Prepared>;
    auto *watcher = new QFutureWatcher<Result>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (generation != m_generation)
            return;
        try {
            m_prepared = watcher->result();
        } catch (...) {
            // The pool went before the work ran: the application is ending.
            return;
        }
        Q_EMIT indexReady();
    });
    watcher->setFuture(librarySearchPool().run([recordings] {
        return std::make_shared<const Prepared>(Prepared { LibrarySearchIndex(recordings), LibraryArrangement(recordings) });
    }));
}
