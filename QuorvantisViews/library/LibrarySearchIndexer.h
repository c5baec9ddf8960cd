// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LibrarySearchIndex.h"

#include <QObject>

#include <memory>

class ProductSession;

// The Library's search index, kept in step with the session's recordings as they arrive: each new
// list is folded off the main thread, so that the first keystroke of a search only scans, however
// large the Library. An index whose list was replaced while it was made is dropped.
class LibrarySearchIndexer final : public QObject {
    Q_OBJECT

public:
    explicit LibrarySearchIndexer(ProductSession &session, QObject *parent = nullptr);

    // The index of the session's recordings; null while it is being made.
    const LibrarySearchIndex *index() const { return m_index.get(); }

Q_SIGNALS:
    // index() holds the index of the current recordings.
    void indexReady();

private:
    void rebuild(const QList<RecordingItem> &recordings);

    quint64 m_generation = 0;
    std::shared_ptr<const LibrarySearchIndex> m_index;
};
