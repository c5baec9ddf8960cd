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
    m_index.reset();
    auto *watcher = new QFutureWatcher<Prepared>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (generation != m_generation)
            return;
        try {
            Prepared prepared = watcher->result();
            m_index = std::move(prepared.index);
            m_arrangement = std::move(prepared.arrangement);
        } catch (...) {
            // The pool went before the work ran: the application is ending.
            return;
        }
        Q_EMIT indexReady();
    });
    // The zone is made here, before the pool: the time-zone data Qt keeps for the process then goes
    // after the pool at exit, which waits for work still converting dates with it.
    const QTimeZone zone = QTimeZone::systemTimeZone();
    watcher->setFuture(librarySearchPool().run([recordings, zone] {
        return Prepared { std::make_shared<const LibrarySearchIndex>(recordings), LibraryArrangement(recordings, zone) };
    }));
}
