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

// A large index or arrangement takes a while to free too: what the indexer lets go of is handed to
// its pool's thread, by the main thread and in its own turn, never from a destructor. What it
// holds is plain data: freeing it needs nothing Qt keeps for the process.
template<typename Held>
void librarySearchIndexerRelease(Held held)
{
    librarySearchPool().run([held = std::move(held)]() mutable { held = Held(); });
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
    auto *watcher = new QFutureWatcher<Prepared>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        Prepared prepared;
        try {
            // Taken, not copied: the future keeps nothing of it.
            prepared = watcher->future().takeResult();
        } catch (...) {
            // The pool went before the work ran: the application is ending.
            return;
        }
        if (generation != m_generation) {
            librarySearchIndexerRelease(std::move(prepared));
            return;
        }
        m_index = std::move(prepared.index);
        librarySearchIndexerRelease(std::exchange(m_arrangement, std::move(prepared.arrangement)));
        m_arrangementZone = prepared.zone;
        Q_EMIT indexReady();
    });
    // The zone is made here, before the pool: the time-zone data Qt keeps for the process then goes
    // after the pool at exit, which waits for work still converting dates with it.
    const QTimeZone zone = QTimeZone::systemTimeZone();
    // The index replaced goes with the work that makes the next one, which frees it first; index()
    // is null from now on until the next is made. A Library read again unchanged (each "Show
    // library" reads it) keeps the work of the one before: comparing the lists is cheaper than
    // folding and arranging them again.
    std::optional<LibraryArrangement> arranged = m_arrangementZone == zone ? m_arrangement : std::nullopt;
    watcher->setFuture(librarySearchPool().run(
        [recordings, zone, replaced = std::move(m_index), arranged = std::move(arranged)]() mutable {
            std::optional<LibrarySearchIndex> index = replaced ? replaced->reusedFor(recordings) : std::nullopt;
            replaced.reset();
            std::optional<LibraryArrangement> arrangement = arranged ? arranged->reusedFor(recordings) : std::nullopt;
            arranged.reset();
            return Prepared { std::make_shared<const LibrarySearchIndex>(index ? *std::move(index) : LibrarySearchIndex(recordings)),
                              arrangement ? *std::move(arrangement) : LibraryArrangement(recordings, zone), zone };
        }));
}
