// SPDX-License-Identifier: GPL-3.0-or-later
// How a Library entry and its audio leave the Library folder.
#include "PublicEngineDriver.h"
#include "LibraryAudioCalls.h"
#include "RemovedItems.h"

#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisFoundation/FilePaths.h>
#include <QuorvantisLib/engine/BlockingOperation.h>
#include <QuorvantisProduct/journal/JournalFiles.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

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

QCoro::Task<void> PublicEngineDriver::removeLocalRecording(QString id, std::optional<QUrl> audioURL, OperationScope scope)
{
    const QPointer<PublicEngineDriver> self(this);
    bool audioDeleted = false;
    if (audioURL) {
        const SharedTask<bool> deleting(BlockingOperation::run(
            [audio = *audioURL, folder = JournalFiles::audioFolder(m_directory)] { return deleteOwnAudio(audio, folder); }));
        audioDeleted = co_await deleting;
        if (!self)
            throw CancellationError();
    }
    // Gone from memory at once, so that a write handed over meanwhile leaves it out too; the file
    // is written on the writer's thread.
    const QList<RecordingItem> before = m_recordings;
    m_recordings.removeIf([&](const RecordingItem &entry) { return entry.id == id; });
    const LibraryWriter::Write write = m_libraryWriter->write({m_recordings, m_receipts});
    QCoro::Task<bool> saving = librarySaved(write);
    if (!co_await std::move(saving)) {
        // Not in the file: the entry comes back, unless listed again meanwhile.
        putBackRemoved(m_recordings, before, {id});
        if (audioDeleted)
            throw ProductError(kEntryNotRemoved);
        const SharedTask<void> failed(write.done);
        co_await failed;
    }
    m_deletedHostedIDs.insert(id);
    m_pendingEnhancements.remove(id);
    m_automaticCaptureTitles.remove(id);
    send(DriverEvent::library(m_recordings, scope));
}

void PublicEngineDriver::removeUnreferencedAudio(const QList<QUrl> &audio)
{
    QList<QUrl> unreferenced;
    for (const QUrl &url : audio) {
        if (std::none_of(m_recordings.cbegin(), m_recordings.cend(), [&url](const RecordingItem &entry) { return entry.audioURL == url; }))
            unreferenced.append(url);
    }
    if (unreferenced.isEmpty())
        return;
    library_audio_calls::runBehind([unreferenced, audioFolder = JournalFiles::audioFolder(m_directory)] {
        for (const QUrl &url : unreferenced) {
            try {
                deleteOwnAudio(url, audioFolder);
            } catch (const UserFacingError &error) {
                qWarning("Library audio %s was left: %s", qPrintable(url.toString()), qPrintable(error.description()));
            }
        }
    });
}
