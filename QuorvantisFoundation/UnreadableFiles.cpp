// SPDX-License-Identifier: GPL-3.0-or-later
#include "UnreadableFiles.h"

#include "FileDescriptor.h"
#include "FileError.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Sets a document that could not be read aside under a second name in its own folder, so that its
// path can be replaced without losing the bytes. A caller can test a path for absence, build a
// time-stamped name and hand it to the linking step, which fails rather than replace an entry of
// that name. The test uses lstat, so a dangling symbolic link counts as present.
bool isMissingPath(const QString &path)
{
    struct stat status { };
    return ::lstat(QFile::encodeName(path).constData(), &status) != 0 && errno == ENOENT;
}

QString unreadableCopyName(const QString &fileName)
{
    // The stamp has whole seconds: two names made for one file within the same second are equal,
    // and the second link then fails.
    return fileName + QStringLiteral(".unreadable-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

void keepUnreadableFile(const QString &path, const QString &keptName)
{
    const QString keptPath = QFileInfo(path).absolutePath() + u'/' + keptName;
    if (::link(QFile::encodeName(path).constData(), QFile::encodeName(keptPath).constData()) != 0)
        throw FileError::fromErrno(QStringLiteral("keep a copy of"), path, errno);
    // A link is kept as a link; a regular file becomes private, whatever it was.
    const FileDescriptor kept(
        ::open(QFile::encodeName(keptPath).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status { };
    // The mode belongs to the file, not to the name, so the entry at `path` becomes 0600 too.
    // O_NONBLOCK above keeps the open from waiting for a writer when the entry is a FIFO.
    if (kept.isValid() && ::fstat(kept.get(), &status) == 0 && S_ISREG(status.st_mode)
        && ::fchmod(kept.get(), S_IRUSR | S_IWUSR) != 0)
        throw FileError::fromErrno(QStringLiteral("restrict"), keptPath, errno);
}
