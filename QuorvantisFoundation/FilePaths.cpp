// SPDX-License-Identifier: GPL-3.0-or-later
#include "FilePaths.h"

#include "FileError.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int kMaxLinkHops = 40;

std::optional<QString> readLink(const QString &path)
{
    struct stat status{};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISLNK(status.st_mode))
        return std::nullopt;
    QByteArray target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target.data(), size_t(target.size()));
    if (length < 0)
        return std::nullopt;
    target.truncate(length);
    return QFile::decodeName(target);
}
}

QString canonicalPath(const QString &path)
{
    // Component by component, as the kernel resolves a path: ".." steps out of what is resolved
    // so far, which holds no link, so after a link it steps out of the link's target.
    QStringList pending = path.split(u'/', Qt::SkipEmptyParts);
    QString resolved;
    int hops = 0;
    while (!pending.isEmpty()) {
        const QString component = pending.takeFirst();
        if (component == u".")
            continue;
        if (component == u"..") {
            resolved.truncate(std::max<qsizetype>(resolved.lastIndexOf(u'/'), 0));
            continue;
        }
        const QString candidate = resolved + u'/' + component;
        const std::optional<QString> target = readLink(candidate);
        if (!target) {
            resolved = candidate;
            continue;
        }
        if (++hops > kMaxLinkHops)
            throw FileError::fromErrno(QStringLiteral("resolve"), path, ELOOP);
        // The link's target takes this component's place, relative to the link's folder.
        if (target->startsWith(u'/'))
            resolved.clear();
        pending = target->split(u'/', Qt::SkipEmptyParts) + pending;
    }
    return resolved.isEmpty() ? QStringLiteral("/") : resolved;
}

QString userHomeDirectory()
{
    passwd entry{};
    passwd *found = nullptr;
    QByteArray buffer(16384, '\0');
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), size_t(buffer.size()), &found) == 0 && found
        && found->pw_dir)
        return QFile::decodeName(found->pw_dir);
    return QDir::homePath();
}
