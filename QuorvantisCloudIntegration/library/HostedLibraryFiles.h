// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Outbox.h"

#include <QuorvantisCloudIntegration/audio/HostedAudioFiles.h>
#include <QuorvantisCloudIntegration/retry/TranscriptionRetryJournal.h>
#include <QuorvantisProduct/model/RecordingItem.h>

#include <QList>
#include <QString>

#include <utility>

// What a hosted Library folder holds for its driver when the driver is made, read beforehand off
// the main thread (with the Library itself, at a launch in hosted mode, a sign-in or a switch of
// mode or account): making the driver touches none of these files.
struct HostedLibraryFiles {
    // The transcription retry journal, "transcription-retries.json".
    TranscriptionRetryJournal::Entries retries;
    // The audio coordinator's upload queue and confirmed uploads.
    HostedAudioFiles audio;
    // The changes not yet confirmed by the service, "hosted-outbox.json", its pending deletions
    // checked.
    Outbox outbox;
    // The pending deletions the check dropped from `outbox`: the outbox key, and why.
    QList<std::pair<QString, QString>> droppedDeletions;

    // Reads them for the Library folder `directory`, in that order, and throws the first failure:
    // TranscriptionRetryJournal::load's, HostedAudioFiles::read's, then HostedOutboxDocument::read's.
    // Then checks every pending deletion against `recordings`, the Library read with them, as a
    // deletion is checked (PublicEngineDriver::checkHostedDeletionOf): audio that now lies outside
    // the Library (its folder moved) is left out of the deletion, and one that no longer matches
    // this Library is dropped, to be told by the driver. Reads files: never called on the main
    // thread of the application.
    static HostedLibraryFiles read(const QString &directory, const QList<RecordingItem> &recordings);
};
