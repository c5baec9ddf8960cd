// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LibraryArchive.h"

#include <QuorvantisFoundation/SerialQueue.h>

#include <QFuture>
#include <QString>

#include <atomic>

// Writes library.json of one Library folder on a thread of its own, so that the main thread
// neither serialises a large Library nor waits on the disk. One write runs at a time, in the order
// they were handed over: an earlier archive never lands after a later one, so the file ends as
// the newest archive handed over. Destroying the writer finishes what was handed over first.
class LibraryWriter {
public:
    explicit LibraryWriter(QString directory);

    // A write handed over: its place in the order, and its outcome.
    struct Write {
        quint64 sequence = 0;
        // Finishes once the archive is written, or carries what LibraryArchive::write threw.
        QFuture<void> done;
    };
    // The write waits on the writer's thread for `after`, however it ends.
    Write write(LibraryArchive archive, QFuture<void> after = {});
    // Finishes once every write handed over so far has ended, however it ended.
    QFuture<void> writesEnded();
    // writesEnded(), waited for.
    void finishWrites();
    // How many writes have been handed over.
    quint64 handedOver() const { return m_handedOver; }

    // Whether a write handed over after `sequence` is in the file: the Library in memory it held
    // is saved, whatever became of the earlier write.
    bool hasWrittenAfter(quint64 sequence) const { return m_lastWritten.load() > sequence; }

private:
    const QString m_directory;
    quint64 m_handedOver = 0;
    std::atomic<quint64> m_lastWritten = 0;
    SerialQueue m_queue;
};
