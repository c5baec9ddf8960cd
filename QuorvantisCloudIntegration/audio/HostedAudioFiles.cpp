// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedAudioFiles.h"

#include "HostedUploadedAudio.h"

#include <QuorvantisFoundation/FilePaths.h>
#include <QuorvantisFoundation/UserFacingError.h>
#include <QuorvantisProduct/journal/JournalFiles.h>

#include <QDir>

// Fills the coordinator's starting state. An error from the capture folder's path or from the
// queue leaves through the caller, while a UserFacingError from the confirmed uploads is caught
// here.
HostedAudioFiles HostedAudioFiles::read(const QString &directory)
{
    HostedAudioFiles files;
    files.captureRoot = canonicalPath(JournalFiles::audioFolder(directory));
    files.jobs = HostedAudioOutbox::read(QDir(directory).filePath(HostedAudioOutbox::kFileName));
    try {
        // The set is assigned only once the whole list has been read, so a failure partway leaves
        // it empty, not partial.
        files.uploads = HostedUploadedAudio::read(QDir(directory).filePath(HostedUploadedAudio::kFileName));
    } catch (const UserFacingError &error) {
        // Nothing taken as uploaded: every recording with audio here keeps it.
        qWarning("Audio upload: the confirmed uploads could not be read: %s", qPrintable(error.description()));
    }
    return files;
}
