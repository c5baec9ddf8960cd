// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LibraryArchive.h"

#include <QFuture>
#include <QString>

#include <atomic>
#include <memory>

class SerialQueue;

// Writes library.json of one Library folder for one driver on the folder's write queue
// (folderWrites()), so that the main thread neither serialises a large Library nor waits on the
// disk. One write runs at a time, in the order they were handed over, by this writer or another of
// the same folder: an earlier archive never lands after a later one, so the file ends as the
// newest archive handed over, and the writer of the folder's next driver writes after this one.
// Destroying the writer waits for nothing; what was handed over is still written.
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
    // Finishes once every write handed over so far for the folder, by any writer, has ended,
    // however it ended.
    QFuture<void> writesEnded();
    // How many writes have been handed over.
    quint64 handedOver() const { return m_handedOver; }

    // Whether a write handed over after `sequence` is in the file: the Library in memory it held
    // is saved, whatever became of the earlier write.
    bool hasWrittenAfter(quint64 sequence) const { return m_lastWritten->load() > sequence; }

private:
    const QString m_directory;
    quint64 m_handedOver = 0;
    // Shared with the writes handed over, which may end after the writer.
    const std::shared_ptr<std::atomic<quint64>> m_lastWritten = std::make_shared<std::atomic<quint64>>(0);
    SerialQueue &m_queue;
};
