// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibraryWriter.h"

LibraryWriter::LibraryWriter(QString directory)
    : m_directory(std::move(directory))
    , m_queue(QStringLiteral("quorvantis.library-writes"))
{
}

LibraryWriter::Write LibraryWriter::write(LibraryArchive archive, QFuture<void> after)
{
    const quint64 sequence = ++m_handedOver;
    return {sequence, m_queue.perform([this, sequence, archive = std::move(archive), after]() mutable {
                try {
                    after.waitForFinished();
                } catch (...) {
                    // Its own failure is its owner's to tell.
                }
                archive.write(m_directory);
                // In order: no later write has finished before this one.
                m_lastWritten.store(sequence);
            })};
}

QFuture<void> LibraryWriter::writesEnded()
{
    return m_queue.perform([] {});
}

void LibraryWriter::finishWrites()
{
    writesEnded().waitForFinished();
}
