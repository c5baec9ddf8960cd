// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedLibraryFiles.h"

#include "HostedOutboxDocument.h"

#include <QuorvantisFoundation/UserFacingError.h>
#include <QuorvantisProduct/driver/PublicEngineDriver.h>

#include <algorithm>

// Loads the saved retries, audio queue and outbox of a hosted Library folder, then settles each
// pending deletion in memory: its audio address is replaced by the checked one, or the deletion
// moves to droppedDeletions with its reason.
HostedLibraryFiles HostedLibraryFiles::read(const QString &directory, const QList<RecordingItem> &recordings)
{
    HostedLibraryFiles files;
    files.retries = TranscriptionRetryJournal(directory).load();
    files.audio = HostedAudioFiles::read(directory);
    files.outbox = HostedOutboxDocument(directory).read();
    // keys() returns a separate list, so removing from the map inside the loop disturbs neither
    // the iteration nor `key`.
    for (const QString &key : files.outbox.deletions.keys()) {
        const QString local = PublicEngineDriver::existingHostedRecordingIDIn(recordings, key).value_or(key);
        const auto entry = std::find_if(recordings.cbegin(), recordings.cend(),
                                        [&local](const RecordingItem &item) { return item.id == local; });
        DeletionIntent &intent = files.outbox.deletions[key];
        try {
            intent.audioURL = PublicEngineDriver::checkHostedDeletionOf(
                directory, local, entry == recordings.cend() ? std::nullopt : entry->audioURL, intent.audioURL,
                PublicEngineDriver::AudioOutside::leftOut);
        } catch (const UserFacingError &error) {
            // `intent` refers to the entry removed here and must not be used after this line.
            files.outbox.deletions.remove(key);
            files.droppedDeletions.append({key, error.description()});
        }
    }
    return files;
}
