// SPDX-License-Identifier: GPL-3.0-or-later
#include "CaptureJournalRecovery.h"

#include "JournalFiles.h"

#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisLib/engine/BlockingOperation.h>

// Keeps a recovered journal locked until it is retired or given back. retire() moves the disk work
// of retireNow() to another thread, while release() acts at once on the caller's. Both take
// m_retirementLock, under which m_retired and the presence of m_journalLock decide what is left to
// do.
CaptureJournalRecovery::CaptureJournalRecovery(CaptureJournalManifest manifest, QUrl audioURL, qint64 byteCount,
                                               QString directory, FileLock journalLock)
    : m_manifest(std::move(manifest))
    , m_audioURL(std::move(audioURL))
    , m_byteCount(byteCount)
    , m_directory(std::move(directory))
    , m_journalLock(std::move(journalLock))
{
}

QFuture<void> CaptureJournalRecovery::retire()
{
    // The captured reference keeps the record, and so the journal's lock, alive until the work
    // ends.
    return BlockingOperation::run([record = shared_from_this()] { record->retireNow(); });
}

void CaptureJournalRecovery::retireNow()
{
    const std::lock_guard lock(m_retirementLock);
    // After release() another recovery may hold the folder, so nothing in it may be touched.
    if (m_retired || !m_journalLock)
        return;
    // Durable before anything is deleted: a deletion cut short leaves a journal that the next
    // recovery deletes instead of recovering again.
    CaptureJournalManifest discarded = m_manifest;
    discarded.discarded = true;
    JournalFiles::writeManifest(discarded, m_directory);
    try {
        JournalFiles::removeJournal(m_directory);
    } catch (const FileError &) {
    }
    m_retired = true;
}

void CaptureJournalRecovery::release()
{
    // Does not wait: a held mutex usually means that retireNow() is busy on disk.
    const std::unique_lock lock(m_retirementLock, std::try_to_lock);
    if (lock.owns_lock() && !m_retired)
        m_journalLock.reset();
}
