// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConfigurationDocument.h"

#include <QuorvantisLib/diagnostics/NativeAppLog.h>

#include <QuorvantisFoundation/FileDescriptor.h>
#include <QuorvantisFoundation/SecureFiles.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kMaxDocumentBytes = 1024 * 1024;
const QString kFileName = QStringLiteral("config.json");

QString documentPath(const QString &homePath)
{
    return ConfigurationDocument::folderPath(homePath) + u'/' + kFileName;
}

// Only a name that is not there at all; a file that cannot be examined counts as there.
bool isMissing(const QString &path)
{
    struct stat status { };
    return ::lstat(QFile::encodeName(path).constData(), &status) != 0 && errno == ENOENT;
}

// Keeps the unreadable file under a second name by a hard link, so its bytes stay whatever they
// are (also past the read limit) and a failed write afterwards still leaves the file in place.
QString keepUnreadable(const QString &path)
{
    const QString name = kFileName + QStringLiteral(".unreadable-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const QString keptPath = QFileInfo(path).absolutePath() + u'/' + name;
    if (::link(QFile::encodeName(path).constData(), QFile::encodeName(keptPath).constData()) != 0)
        throw FileError::fromErrno(QStringLiteral("keep a copy of"), path, errno);
    // A link is kept as a link; a regular file becomes private, whatever it was.
    const FileDescriptor kept(
        ::open(QFile::encodeName(keptPath).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status { };
    if (kept.isValid() && ::fstat(kept.get(), &status) == 0 && S_ISREG(status.st_mode)
        && ::fchmod(kept.get(), S_IRUSR | S_IWUSR) != 0)
        throw FileError::fromErrno(QStringLiteral("restrict"), keptPath, errno);
    return name;
}

}

QString ConfigurationDocument::folderPath(const QString &homePath)
{
    return homePath + QStringLiteral("/.tavro/quorvantis");
}

ConfigurationDocument ConfigurationDocument::read(const QString &homePath)
{
    const QString path = documentPath(homePath);
    if (isMissing(path))
        return ConfigurationDocument(homePath, {}, false);
    QJsonDocument document;
    try {
        document = QJsonDocument::fromJson(readCapped(path, kMaxDocumentBytes));
    } catch (const FileError &) {
    }
    if (!document.isObject())
        return ConfigurationDocument(homePath, {}, true);
    return ConfigurationDocument(homePath, document.object(), false);
}

ConfigurationDocument::ConfigurationDocument(QString homePath, QJsonObject values, bool replacesUnreadableFile)
    : values(std::move(values))
    , m_homePath(std::move(homePath))
    , m_replacesUnreadableFile(replacesUnreadableFile)
{
}

void ConfigurationDocument::write() const
{
    const QString path = documentPath(m_homePath);
    ensureDirectoryKeepingMode(folderPath(m_homePath));
    if (m_replacesUnreadableFile && !isMissing(path)) {
        const QString keptName = keepUnreadable(path);
        NativeAppLog::write(kFileName + QStringLiteral(" could not be read; kept it as ") + keptName, m_homePath);
    }
    writeAtomically(path, QJsonDocument(values).toJson(QJsonDocument::Indented));
}
