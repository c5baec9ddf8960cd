// SPDX-License-Identifier: GPL-3.0-or-later
#include "FilePaths.h"

#include <QDir>
#include <QFile>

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
    QStringList pending = QDir::cleanPath(path).split(u'/', Qt::SkipEmptyParts);
    QString resolved = QStringLiteral("/");
    int hops = 0;
    while (!pending.isEmpty()) {
        const QString component = pending.takeFirst();
        if (component == u".")
            continue;
        if (component == u"..") {
            resolved = QDir::cleanPath(resolved + QStringLiteral("/.."));
            continue;
        }
        const QString candidate = QDir::cleanPath(resolved + u'/' + component);
        const std::optional<QString> target = readLink(candidate);
        if (!target || ++hops > kMaxLinkHops) {
            resolved = candidate;
            continue;
        }
        // Resolve the link's target in place of this component, relative to its folder.
        QStringList targetParts = target->split(u'/', Qt::SkipEmptyParts);
        if (target->startsWith(u'/'))
            resolved = QStringLiteral("/");
        pending = targetParts + pending;
    }
    return resolved;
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
