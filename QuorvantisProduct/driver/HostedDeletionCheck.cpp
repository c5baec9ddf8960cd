// SPDX-License-Identifier: GPL-3.0-or-later
// The check every deletion of a recording's local audio goes through.
#include "PublicEngineDriver.h"

#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisFoundation/FilePaths.h>
#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>

namespace {

// Decides whether a pending deletion may go ahead: it returns quietly if so and throws otherwise,
// changing neither the list nor the disk. The identifier and the list entry are tested first, then
// the audio's path against the audio folder, and last the file itself, so a path outside the
// folder is never inspected with lstat.
const QString kAudioFolder = QStringLiteral("/core-home/.tavro/quorvantis/audio/");

const QString kInvalidIdentifier = QStringLiteral("The pending deletion identifier is invalid.");
const QString kAudioMismatch = QStringLiteral("The pending deletion no longer matches this recording's audio.");
const QString kOutsideAudioFolder = QStringLiteral("The pending audio deletion is outside this library's capture directory.");
const QString kNotRegularFile = QStringLiteral("The pending audio deletion is not a regular recording file.");

// What follows `root` in `path`, or nothing when `path` is not below it.
QString below(const QString &path, const QString &root)
{
    return path.startsWith(root) ? path.mid(root.size()) : QString();
}

} // namespace

void PublicEngineDriver::validateHostedDeletion(const QString &id, const std::optional<QUrl> &audioURL) const
{
    if (!parseUuid(id))
        throw ProductError(kInvalidIdentifier);
    const auto entry = std::find_if(m_recordings.cbegin(), m_recordings.cend(),
                                    [&](const RecordingItem &item) { return item.id == id; });
    // A deletion without audio is refused too while the entry has some, since an empty optional
    // differs from a set one. A missing entry, or one without audio, passes.
    if (entry != m_recordings.cend() && entry->audioURL && entry->audioURL != audioURL)
        throw ProductError(kAudioMismatch);
    if (!audioURL)
        return;

    const QString plainRoot = QDir::cleanPath(m_directory) + kAudioFolder;
    const QString resolvedRoot = canonicalPath(QDir::cleanPath(m_directory)) + kAudioFolder;
    const QString candidate = QDir::cleanPath(audioURL->toLocalFile());
    QString relative = below(candidate, plainRoot);
    if (relative.isEmpty())
        relative = below(candidate, resolvedRoot);
    // With m_directory "/lib" linking to "/disk/lib", "a.wav" in the audio folder gives relative
    // "a.wav" under either root, and must resolve to that same name under "/disk/lib". A link
    // further down resolves elsewhere and is refused.
    if (!audioURL->isLocalFile() || relative.isEmpty() || canonicalPath(candidate) != resolvedRoot + relative)
        throw ProductError(kOutsideAudioFolder);

    struct stat status{};
    if (::lstat(QFile::encodeName(candidate).constData(), &status) != 0) {
        // A file already gone leaves nothing to remove, so the deletion may proceed.
        if (errno == ENOENT)
            return;
        throw FileError::fromErrno(QStringLiteral("inspect"), candidate, errno);
    }
    if (!S_ISREG(status.st_mode))
        throw ProductError(kNotRegularFile);
}
