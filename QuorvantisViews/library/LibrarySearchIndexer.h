// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LibraryArrangement.h"
#include "LibrarySearchIndex.h"

#include <QObject>

#include <memory>
#include <optional>

class ProductSession;

// The Library's search index and the list's arrangement of the whole Library, kept in step with the
// session's recordings as they arrive: each new list is folded and arranged off the main thread, so
// that the first keystroke of a search only scans and opening the Library page only shows, however
// large the Library. What was made for a list replaced meanwhile is dropped.
class LibrarySearchIndexer final : public QObject {
    Q_OBJECT

public:
    explicit LibrarySearchIndexer(ProductSession &session, QObject *parent = nullptr);

    // The index of the session's recordings; null while it is being made.
    const LibrarySearchIndex *index() const { return m_index.get(); }
    // The recordings as the list lays them out without a search, as last made: while a new list is
    // being arranged, the one before's (LibraryArrangement::reusedFor tells whether it still fits);
    // null until the first is made.
    const LibraryArrangement *arrangement() const { return m_arrangement ? &*m_arrangement : nullptr; }

Q_SIGNALS:
    // index() and arrangement() hold those of the current recordings.
    void indexReady();

private:
    void rebuild(const QList<RecordingItem> &recordings);

    struct Prepared {
        std::shared_ptr<const LibrarySearchIndex> index;
        LibraryArrangement arrangement;
        QTimeZone zone;
    };

    quint64 m_generation = 0;
    std::shared_ptr<const LibrarySearchIndex> m_index;
    std::optional<LibraryArrangement> m_arrangement;
    // The zone m_arrangement's days are of.
    QTimeZone m_arrangementZone;
};
