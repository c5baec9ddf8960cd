// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibraryLeftovers.h"

#include "LibraryNamespace.h"

#include <QuorvantisFoundation/SecureFiles.h>
#include <QuorvantisProduct/driver/LibraryArchive.h>
#include <QuorvantisProduct/journal/JournalFiles.h>
#include <QuorvantisProduct/model/ProductIdentity.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

namespace {

// The recordings' WAV files in `audioFolder` whose writer was killed before its rename.
void settleLeftoverRecordingAudio(const QString &audioFolder)
{
    static const QRegularExpression temporaryName(
        QRegularExpression::anchoredPattern(QStringLiteral(R"((recording-.+\.wav)\.tmp-[0-9a-f]{16})")));
    const QStringList candidates =
        QDir(audioFolder).entryList({QStringLiteral("recording-*.wav.tmp-*")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &candidate : candidates) {
        const QRegularExpressionMatch match = temporaryName.match(candidate);
        if (!match.hasMatch())
            continue;
        const QByteArray leftover = QFile::encodeName(audioFolder + u'/' + candidate);
        const QByteArray recording = QFile::encodeName(audioFolder + u'/' + match.captured(1));
        struct stat status {};
        if (::lstat(leftover.constData(), &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        // Never over a recording that was saved: then the leftover is a copy of it.
        if (::renameat2(AT_FDCWD, leftover.constData(), AT_FDCWD, recording.constData(), RENAME_NOREPLACE) != 0
            && errno == EEXIST)
            ::unlink(leftover.constData());
    }
}

} // namespace

void removeLibraryLeftovers(const QString &stateFolder)
{
    const QDir state(stateFolder);
    QStringList folders{state.filePath(LibraryNamespace::local)};
    const QDir hosted(state.filePath(ProductIdentity::hostedLibrariesFolder()));
    // A link is not followed: what it leads to is not this state folder's.
    for (const QString &account : hosted.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks))
        folders.append(hosted.filePath(account));
    for (const QString &folder : std::as_const(folders)) {
        removeLeftoverTemporaryFiles(LibraryArchive::filePath(folder));
        settleLeftoverRecordingAudio(JournalFiles::audioFolder(folder));
    }
}
