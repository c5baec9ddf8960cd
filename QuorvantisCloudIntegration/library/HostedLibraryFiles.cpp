// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedLibraryFiles.h"

#include "HostedOutboxDocument.h"

HostedLibraryFiles HostedLibraryFiles::read(const QString &directory)
{
    HostedLibraryFiles files;
    files.retries = TranscriptionRetryJournal(directory).load();
    files.audio = HostedAudioFiles::read(directory);
    files.outbox = HostedOutboxDocument(directory).read();
    return files;
}
