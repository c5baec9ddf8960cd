// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/model/RecordingItem.h>

#include <QByteArrayView>
#include <QList>

#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

// The recordings of a Library file, read from their texts while the rest of the document is still
// being checked: the entries are gathered in runs of about `runBytes` of text, each run read on a
// thread of a pool of the reader's own as soon as it is complete, the last one on the caller's
// thread, and joined in document order. An entry that broke its rules is held as empty, with why:
// thrown only once the whole document is known to be sound and the entry to be one of the list
// that counts.
class LibraryEntryReader {
public:
    static constexpr qsizetype runBytes = 256 * 1024;

    LibraryEntryReader() = default;
    // Waits for the runs still being read: they read the document's bytes.
    ~LibraryEntryReader();
    LibraryEntryReader(const LibraryEntryReader &) = delete;
    LibraryEntryReader &operator=(const LibraryEntryReader &) = delete;

    // The next entry's text, which must stay in place until take() has returned or the reader is
    // gone, and its place in the document.
    void add(QByteArrayView text, qsizetype position);
    // Once the whole document is checked: the entries of `elements`, the folded objects of one
    // list, which were added one after another (each at its position()). The first of them that
    // broke its rules is thrown.
    QList<RecordingItem> take(const QList<json::TreeObject> &elements);

private:
    // The entries of one run, in order, and why those at some of its indexes could not be read.
    struct Run {
        QList<RecordingItem> entries;
        std::map<qsizetype, std::exception_ptr> failures;
    };

    // A run handed to the pool: its entries once it is read, or why it could not be.
    struct StartedRun {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        Run read;
        std::exception_ptr failure;

        // The first call ends the run; a later one changes nothing.
        void finish(Run entries, std::exception_ptr why);
        void wait();
    };

    static Run read(const std::vector<QByteArrayView> &texts);
    void startRun();
    void finishReading();

    std::vector<QByteArrayView> m_gathering;
    qsizetype m_gatheredBytes = 0;
    std::vector<std::shared_ptr<StartedRun>> m_runs;
    std::vector<qsizetype> m_positions;
    QList<RecordingItem> m_entries;
    std::map<qsizetype, std::exception_ptr> m_failures;
};
