// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibraryJournalOnDisk.h"

#include <QuorvantisProduct/journal/JournalFiles.h>

#include <tests/support/EventLoop.h>

#include <QDir>
#include <QFileInfo>

// Takes a snapshot of another process's capture journal: the single folder under capture-journals,
// its manifest, then the size of its audio file. waitUntilJournalCommitted() takes a fresh
// snapshot on each poll, so a manifest that cannot be read yet only means another round.
std::optional<LibraryJournalOnDisk> LibraryJournalOnDisk::read(const QString &library)
{
    const QString journals = library + QStringLiteral("/capture-journals");
    const QStringList found = QDir(journals).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (found.size() != 1)
        return std::nullopt;
    LibraryJournalOnDisk journal{.directory = journals + u'/' + found.first(), .manifest = {}, .audioBytes = 0};
    try {
        journal.manifest = JournalFiles::readManifest(journal.directory);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    // QFileInfo gives 0 for a file that is not there, so a missing audio file counts as empty.
    journal.audioBytes = QFileInfo(journal.audioPath()).size();
    return journal;
}

QString LibraryJournalOnDisk::audioPath() const
{
    return directory + QStringLiteral("/audio.pcm");
}

qint64 LibraryJournalOnDisk::recoverableBytes() const
{
    // With 4801 bytes committed and 4799 in the file, the smaller is 4799, and dropping its odd
    // byte gives 4798.
    const qint64 payload = std::min(manifest.committedBytes, audioBytes);
    return payload - payload % 2;
}

bool waitUntilJournalCommitted(const QString &library, qint64 bytes, std::chrono::milliseconds timeout)
{
    return runUntil([&] {
        const std::optional<LibraryJournalOnDisk> journal = LibraryJournalOnDisk::read(library);
        return journal && journal->manifest.committedBytes >= bytes;
    }, timeout);
}
