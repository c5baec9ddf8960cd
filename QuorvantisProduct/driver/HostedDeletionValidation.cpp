// SPDX-License-Identifier: GPL-3.0-or-later
// The check every deletion of a recording's audio goes through.
#include "PublicEngineDriver.h"

#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisFoundation/FilePaths.h>
#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisProduct/journal/JournalFiles.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>

bool PublicEngineDriver::isLibraryAudio(const QUrl &audioURL) const
{
    return isLibraryAudioOf(m_directory, audioURL);
}

bool PublicEngineDriver::isLibraryAudioOf(const QString &directory, const QUrl &audioURL)
{
    if (!audioURL.isLocalFile())
        return false;
    const QString library = QDir::cleanPath(directory);
    const QString plainRoot = JournalFiles::audioFolder(library) + u'/';
    const QString resolvedRoot = JournalFiles::audioFolder(canonicalPath(library)) + u'/';
    const QString candidate = QDir::cleanPath(audioURL.toLocalFile());
    QString relative;
    if (candidate.startsWith(plainRoot))
        relative = candidate.mid(plainRoot.size());
    else if (candidate.startsWith(resolvedRoot))
        relative = candidate.mid(resolvedRoot.size());
    return !relative.isEmpty() && QDir::isAbsolutePath(candidate) && canonicalPath(candidate) == resolvedRoot + relative;
}

void PublicEngineDriver::validateHostedDeletion(const QString &id, const std::optional<QUrl> &audioURL) const
{
    validateDeletionEntry(id, audioURL);
    if (audioURL)
        validateDeletableAudio(m_directory, *audioURL);
}

void PublicEngineDriver::validateDeletionEntry(const QString &id, const std::optional<QUrl> &audioURL) const
{
    if (!parseUuid(id))
        throw ProductError(QStringLiteral("The pending deletion identifier is invalid."));
    // A deletion that removes no file matches an entry whose audio lies outside the audio folder:
    // that file is never removed, and the entry may go without it.
    const RecordingItem *entry = firstEntry(id);
    if (entry && entry->audioURL && entry->audioURL != audioURL
        && (audioURL || isLibraryAudio(*entry->audioURL)))
        throw ProductError(QStringLiteral("The pending deletion no longer matches this recording's audio."));
}

void PublicEngineDriver::validateDeletableAudio(const QString &directory, const QUrl &audioURL)
{
    if (!isLibraryAudioOf(directory, audioURL))
        throw ProductError(QStringLiteral("The pending audio deletion is outside this library's capture directory."));
    const QString candidate = QDir::cleanPath(audioURL.toLocalFile());
    struct stat status {};
    if (::lstat(QFile::encodeName(candidate).constData(), &status) != 0) {
        if (errno == ENOENT)
            return;
        throw FileError::fromErrno(QStringLiteral("inspect"), candidate, errno);
    }
    if (!S_ISREG(status.st_mode))
        throw ProductError(QStringLiteral("The pending audio deletion is not a regular recording file."));
}
