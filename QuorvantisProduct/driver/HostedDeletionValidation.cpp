// SPDX-License-Identifier: GPL-3.0-or-later
// The check every deletion of a recording's audio goes through.
#include "PublicEngineDriver.h"
#include "LibraryAudioCalls.h"

#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisFoundation/FilePaths.h>
#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisProduct/journal/JournalFiles.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>

namespace {

// The part of a deletion's check about `id` and its entry, whose audio is `entryAudio`. Makes file
// calls only without `audioURL`.
void validateDeletionEntryOf(const QString &directory, const QString &id, const std::optional<QUrl> &entryAudio,
                             const std::optional<QUrl> &audioURL)
{
    if (!parseUuid(id))
        throw ProductError(QStringLiteral("The pending deletion identifier is invalid."));
    // A deletion that removes no file matches an entry whose audio lies outside the audio folder:
    // that file is never removed, and the entry may go without it.
    if (entryAudio && entryAudio != audioURL && (audioURL || PublicEngineDriver::isLibraryAudioOf(directory, *entryAudio)))
        throw ProductError(QStringLiteral("The pending deletion no longer matches this recording's audio."));
}

} // namespace

// Tells whether the URL names something below the audio folder, both as written and once links are
// resolved. It resolves paths on disk, so it may block; the folder itself does not count, because
// cleanPath drops the trailing slash the roots end with.
bool PublicEngineDriver::isLibraryAudioOf(const QString &directory, const QUrl &audioURL)
{
    if (!audioURL.isLocalFile())
        return false;
    const QString library = QDir::cleanPath(directory);
    // The path may be written through the library's plain or its resolved location, so both
    // prefixes are tried.
    const QString plainRoot = JournalFiles::audioFolder(library) + u'/';
    const QString resolvedRoot = JournalFiles::audioFolder(canonicalPath(library)) + u'/';
    const QString candidate = QDir::cleanPath(audioURL.toLocalFile());
    QString relative;
    if (candidate.startsWith(plainRoot))
        relative = candidate.mid(plainRoot.size());
    else if (candidate.startsWith(resolvedRoot))
        relative = candidate.mid(resolvedRoot.size());
    // The rest of the path must survive resolving unchanged: "x/a.wav" with "x" linking out of the
    // folder resolves elsewhere and gives false. A relative path is refused even if its prefix
    // matches.
    return !relative.isEmpty() && QDir::isAbsolutePath(candidate) && canonicalPath(candidate) == resolvedRoot + relative;
}

// Returns the audio the deletion may remove, or nothing when it removes no file. It is given every
// value it needs and reads no driver state, so it can run on the calls' thread.
std::optional<QUrl> PublicEngineDriver::checkHostedDeletionOf(const QString &directory, const QString &id,
                                                              const std::optional<QUrl> &entryAudio,
                                                              const std::optional<QUrl> &audioURL, AudioOutside outside)
{
    std::optional<QUrl> removed = audioURL;
    // With leftOut, audio outside the folder is dropped instead of refused. The entry is then
    // matched against no audio: it passes if its own audio is outside too, and throws if that lies
    // inside.
    if (outside == AudioOutside::leftOut && removed && !isLibraryAudioOf(directory, *removed))
        removed.reset();
    validateDeletionEntryOf(directory, id, entryAudio, removed);
    // With refused, outside audio is still set here and throws.
    if (removed)
        validateDeletableAudio(directory, *removed);
    return removed;
}

QCoro::Task<std::optional<QUrl>> PublicEngineDriver::checkHostedDeletion(QString id, std::optional<QUrl> audioURL,
                                                                         AudioOutside outside,
                                                                         CancellationToken cancellation)
{
    const RecordingItem *entry = firstEntry(id);
    // The directory and the entry's audio are copied before the call starts: the body runs on
    // another thread, and the list may change while it does, which would leave `entry` dangling.
    QCoro::Task<std::optional<QUrl>> checking = library_audio_calls::run(
        [directory = m_directory, id, entryAudio = entry ? entry->audioURL : std::nullopt, audioURL, outside] {
            return checkHostedDeletionOf(directory, id, entryAudio, audioURL, outside);
        },
        m_scheduler, std::move(cancellation));
    co_return co_await std::move(checking);
}

void PublicEngineDriver::validateDeletionEntry(const QString &id, const QUrl &audioURL) const
{
    const RecordingItem *entry = firstEntry(id);
    // A URL is always given here, so any difference from the entry's audio throws before the
    // folder is looked at, and no file call is made.
    validateDeletionEntryOf(m_directory, id, entry ? entry->audioURL : std::nullopt, audioURL);
}

void PublicEngineDriver::validateDeletableAudio(const QString &directory, const QUrl &audioURL)
{
    if (!isLibraryAudioOf(directory, audioURL))
        throw ProductError(QStringLiteral("The pending audio deletion is outside this library's capture directory."));
    const QString candidate = QDir::cleanPath(audioURL.toLocalFile());
    struct stat status {};
    // lstat does not follow a final link, so a link is judged as itself and fails the regular file
    // test below.
    if (::lstat(QFile::encodeName(candidate).constData(), &status) != 0) {
        // A missing file passes: there is nothing left to remove.
        if (errno == ENOENT)
            return;
        throw FileError::fromErrno(QStringLiteral("inspect"), candidate, errno);
    }
    if (!S_ISREG(status.st_mode))
        throw ProductError(QStringLiteral("The pending audio deletion is not a regular recording file."));
}
