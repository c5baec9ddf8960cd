// SPDX-License-Identifier: GPL-3.0-or-later
#include "NativeAppLog.h"

#include "NativeErrorSanitizer.h"

#include <QuorvantisFoundation/BackgroundWrites.h>
#include <QuorvantisFoundation/Clock.h>
#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisFoundation/Iso8601.h>
#include <QuorvantisFoundation/SecureFiles.h>

#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace {
// Moves a file that the line would push past the limit aside. A link at the path is left for
// the append to refuse.
void rotateIfFull(const QString &logPath, qsizetype lineBytes)
{
    // lstat() examines a link itself, not its target, so a link fails the S_ISREG test and is not
    // renamed. A log that does not exist yet also returns here.
    struct stat status{};
    if (::lstat(QFile::encodeName(logPath).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return;
    // An empty file stays, so one oversized line cannot replace the older log with an empty one.
    // Reaching the limit exactly is allowed: of 5242880 bytes, 5242800 + 80 still fits, while
    // 5242800 + 81 rotates.
    if (status.st_size == 0 || status.st_size + lineBytes <= NativeAppLog::kRotationBytes)
        return;
    const QString rotatedPath = logPath + QStringLiteral(".1");
    // Throwing skips the append, so a log that cannot be moved does not grow past the limit.
    if (::rename(QFile::encodeName(logPath).constData(), QFile::encodeName(rotatedPath).constData()) != 0)
        throw FileError::fromErrno(QStringLiteral("rotate"), logPath, errno);
}

// On the background-writes thread.
void appendLine(const QDateTime &time, const QString &message, const QString &homePath)
{
    // Plain concatenation, as callers name their home: a trailing "/" gives a harmless "//".
    const QString folder = homePath + QStringLiteral("/.tavro/quorvantis");
    const QString logPath = folder + QStringLiteral("/Quorvantis.log");
    const QByteArray line =
        (u'[' + formatIso8601(time, FractionalSeconds::With) + QStringLiteral("] ") + NativeErrorSanitizer::sanitize(message)
         + u'\n')
            .toUtf8();
    try {
        ensurePrivateDirectory(folder);
        rotateIfFull(logPath, line.size());
        appendPrivately(logPath, line);
    } catch (const UserFacingError &error) {
        // Goes to standard error and not through write(), which could fail the same way and queue
        // a new report each time.
        const QByteArray report = (QStringLiteral("[Quorvantis] log write failed: ")
                                   + NativeErrorSanitizer::sanitize(error.description()) + u'\n')
                                      .toUtf8();
        std::fputs(report.constData(), stderr);
    }
}
}

void NativeAppLog::write(const QString &message, const QString &homePath)
{
    // The time is read while the lambda is built, on the caller's thread, so a line that waits in
    // the queue keeps the time of its call. The strings are captured by value because the caller's
    // own may be gone when it runs.
    backgroundWrites().dispatch([time = systemClock().currentDateTime(), message, homePath] { appendLine(time, message, homePath); });
}

void NativeAppLog::waitForWrites()
{
    waitForBackgroundWrites();
}
