// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CaptureJournalManifest.h"

#include <QuorvantisFoundation/FileLock.h>

#include <QFuture>
#include <QString>
#include <QUrl>

#include <memory>
#include <mutex>
#include <optional>

// One journal promoted by recovery: its capture's audio is a WAV file now, and the journal stays
// on disk, locked by this record, until the caller has made a Library entry of it durable and
// retires the record. Destroying or releasing the record closes the journal's audio.pcm, which
// releases the lock; it deletes nothing, so an unretired journal is found again by the next
// recovery.
class CaptureJournalRecovery : public std::enable_shared_from_this<CaptureJournalRecovery> {
public:
    CaptureJournalRecovery(CaptureJournalManifest manifest, QUrl audioURL, qint64 byteCount, QString directory,
                           FileLock journalLock);
    CaptureJournalRecovery(const CaptureJournalRecovery &) = delete;
    CaptureJournalRecovery &operator=(const CaptureJournalRecovery &) = delete;

    const CaptureJournalManifest &manifest() const { return m_manifest; }
    // The promoted WAV, or the file that already held the journal's audio and was used instead:
    // the Library entry's own, or the engine's file of the capture.
    const QUrl &audioURL() const { return m_audioURL; }
    // PCM bytes of the capture in that file: even, at least 2.
    qint64 byteCount() const { return m_byteCount; }
    const QString &directory() const { return m_directory; }

    // Marks the journal discarded (durably), then deletes it; runs off the calling thread. Once
    // only, also when called from several threads. Throws the storage error when the mark cannot
    // be written; the record then stays unretired and the call can be repeated.
    QFuture<void> retire();

    // Gives the journal back without retiring it, even while others still hold the record: its
    // lock is released now, so the next recovery finds the journal, and a later retire() leaves it
    // alone. Does nothing to a journal retired or being retired, which is going anyway.
    void release();

private:
    void retireNow();

    const CaptureJournalManifest m_manifest;
    const QUrl m_audioURL;
    const qint64 m_byteCount;
    const QString m_directory;
    std::optional<FileLock> m_journalLock;
    std::mutex m_retirementLock;
    bool m_retired = false;
};
