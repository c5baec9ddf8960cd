// SPDX-License-Identifier: GPL-3.0-or-later
// How a Library entry and its audio leave the Library folder.
#include "PublicEngineDriver.h"

#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisFoundation/FilePaths.h>
#include <QuorvantisProduct/journal/JournalFiles.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kEntryNotRemoved = QStringLiteral(
    "Audio was deleted, but the library entry could not be removed. Retry Delete recording to finish.");

// Deletes the file at `audioURL` when it lies inside `audioFolder`, links resolved; anything
// outside, or missing, is left alone. Returns whether a file was deleted.
bool deleteOwnAudio(const QUrl &audioURL, const QString &audioFolder)
{
    if (!audioURL.isLocalFile())
        return false;
    const QString folder = canonicalPath(QDir::cleanPath(QFileInfo(audioFolder).absoluteFilePath())) + u'/';
    const QString candidate = canonicalPath(QDir::cleanPath(QFileInfo(audioURL.toLocalFile()).absoluteFilePath()));
    struct stat status{};
    if (!candidate.startsWith(folder) || ::stat(QFile::encodeName(candidate).constData(), &status) != 0)
        return false;
    if (::unlink(QFile::encodeName(candidate).constData()) != 0)
        throw FileError::fromErrno(QStringLiteral("delete"), candidate, errno);
    return true;
}

} // namespace

void PublicEngineDriver::removeLocalRecording(const QString &id, const std::optional<QUrl> &audioURL,
                                              const OperationScope &scope)
{
    QList<RecordingItem> remaining;
    for (const RecordingItem &entry : std::as_const(m_recordings)) {
        if (entry.id != id)
            remaining.append(entry);
    }
    const bool audioDeleted = audioURL && deleteOwnAudio(*audioURL, JournalFiles::audioFolder(m_directory));
    try {
        persist(remaining, m_receipts);
    } catch (const std::exception &) {
        if (audioDeleted)
            throw ProductError(kEntryNotRemoved);
        throw;
    }
    m_recordings = remaining;
    m_deletedHostedIDs.insert(id);
    m_pendingEnhancements.remove(id);
    m_automaticCaptureTitles.remove(id);
    send(DriverEvent::library(m_recordings, scope));
}

void PublicEngineDriver::removeUnreferencedAudio(const QList<QUrl> &audio)
{
    const QString audioFolder = JournalFiles::audioFolder(m_directory);
    for (const QUrl &url : audio) {
        if (std::any_of(m_recordings.cbegin(), m_recordings.cend(), [&url](const RecordingItem &entry) { return entry.audioURL == url; }))
            continue;
        try {
            deleteOwnAudio(url, audioFolder);
        } catch (const UserFacingError &error) {
            qWarning("Library audio %s was left: %s", qPrintable(url.toString()), qPrintable(error.description()));
        }
    }
}
