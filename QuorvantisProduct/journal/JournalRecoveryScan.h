// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CaptureJournalHooks.h"
#include "CaptureJournalRecovery.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// What recovery is asked to do for one Library folder.
struct JournalRecoveryRequest {
    QString libraryFolder;
    // Capture id to the audio file of a Library entry that already has audio.
    QHash<QString, QUrl> existingAudio;
    // Only beforePromotionSync runs.
    CaptureJournalHooks hooks;
    // A journal folder to leave alone (the live capture's).
    std::optional<QString> preservingJournal;
    // Called once when any journal was invalid. Without it the first invalid journal throws.
    std::function<void()> onInvalidJournal;
};

// One pass over a Library folder's capture-journals, blocking: journals whose audio is not
// needed are deleted, every other unlocked journal comes back as a record holding its lock, in
// ascending order of folder name, with its audio kept in one WAV file of the engine's audio folder.
// Invalid journals are never changed. Journals locked by a live journal, in this process or
// another, are skipped unread. Preparation folders that a dead process left are removed.
//
// A capture's audio is never left twice: the Library entry's own file is used when it holds the
// journal's audio, else the engine's own file of the capture when no entry references it (a stop
// cut short after the engine wrote it), and only otherwise is a WAV promoted from the journal.
// One capture id takes one record: a second journal claiming it is invalid.
class JournalRecoveryScan {
public:
    explicit JournalRecoveryScan(JournalRecoveryRequest request);

    std::vector<std::shared_ptr<CaptureJournalRecovery>> run();

private:
    struct Audio {
        QUrl url;
        qint64 byteCount;
    };

    // A record, or nothing for a journal skipped or deleted; an invalid journal throws.
    std::shared_ptr<CaptureJournalRecovery> handle(const QString &journal);
    std::shared_ptr<CaptureJournalRecovery> recoverLocked(const QString &journal, FileLock audio);
    std::shared_ptr<CaptureJournalRecovery> settleWithoutAudio(const QString &journal);
    Audio audioFor(const CaptureJournalManifest &manifest, const FileDescriptor &journal, qint64 payload) const;
    std::optional<Audio> unreferencedEngineAudio(const CaptureJournalManifest &manifest, const FileDescriptor &journal,
                                                 qint64 payload) const;
    static void removeIfAbandoned(const QString &staging);

    JournalRecoveryRequest m_request;
    QString m_audioFolder;
    QSet<QString> m_recoveredCaptureIDs;
};
