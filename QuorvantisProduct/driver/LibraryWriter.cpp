// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibraryWriter.h"

#include <QuorvantisFoundation/BackgroundWrites.h>

LibraryWriter::LibraryWriter(QString directory)
    : m_directory(std::move(directory))
    , m_queue(folderWrites(m_directory))
{
}

LibraryWriter::Write LibraryWriter::write(LibraryArchive archive, QFuture<void> after)
{
    const quint64 sequence = ++m_handedOver;
    return {sequence, m_queue.perform([directory = m_directory, lastWritten = m_lastWritten, sequence,
                                              archive = std::move(archive), after]() mutable {
                try {
                    after.waitForFinished();
                } catch (...) {
                    // Its own failure is its owner's to tell.
                }
                archive.write(directory);
                // In order: no later write has finished before this one.
                lastWritten->store(sequence);
            })};
}

QFuture<void> LibraryWriter::writesEnded()
{
    return m_queue.perform([] {});
}
