// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Outbox.h"

#include <QuorvantisCloudIntegration/audio/HostedAudioFiles.h>
#include <QuorvantisCloudIntegration/retry/TranscriptionRetryJournal.h>

#include <QString>

// What a hosted Library folder holds for its driver when the driver is made, read beforehand off
// the main thread (with the Library itself, at a launch in hosted mode, a sign-in or a switch of
// mode or account): making the driver touches none of these files.
struct HostedLibraryFiles {
    // The transcription retry journal, "transcription-retries.json".
    TranscriptionRetryJournal::Entries retries;
    // The audio coordinator's upload queue and confirmed uploads.
    HostedAudioFiles audio;
    // The changes not yet confirmed by the service, "hosted-outbox.json".
    Outbox outbox;

    // Reads them for the Library folder `directory`, in that order, and throws the first failure:
    // TranscriptionRetryJournal::load's, HostedAudioFiles::read's, then HostedOutboxDocument::read's.
    static HostedLibraryFiles read(const QString &directory);
};
