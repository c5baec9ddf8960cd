// SPDX-License-Identifier: GPL-3.0-or-later
#include "MediaModuleLoading.h"

#include "MediaModule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPluginLoader>

#include <unistd.h>

namespace {
// Finds quorvantis-media.so by walking up from the executable's folder to a libexec/quorvantis
// folder that root or the effective user owns and others may not write, then loads it as a Qt
// plugin and reports failures as text.
bool isOwnFolder(const QFileInfo &folder)
{
    const uint owner = folder.ownerId();
    return (owner == 0 || owner == geteuid()) && !folder.permissions().testFlag(QFileDevice::WriteOther);
}
}

std::optional<QString> mediaModulePathAbove(const QString &executableFolder)
{
    QDir folder(executableFolder);
    // Moves up before looking: from /opt/q/bin the first folder tried is
    // /opt/q/libexec/quorvantis, the last /libexec/quorvantis.
    while (!folder.isRoot() && folder.cdUp()) {
        const QFileInfo helpers(folder.filePath(QStringLiteral("libexec/quorvantis")));
        if (helpers.isDir() && isOwnFolder(helpers))
            return QDir(helpers.filePath()).filePath(QStringLiteral("quorvantis-media.so"));
    }
    return std::nullopt;
}

std::optional<QString> installedMediaModulePath()
{
    return mediaModulePathAbove(QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath());
}

MediaModuleLoad loadMediaModule(const std::optional<QString> &path)
{
    const std::optional<QString> file = path ? path : installedMediaModulePath();
    if (!file)
        return { .failure = QStringLiteral("no libexec/quorvantis folder of ours lies above the executable's folder") };
    QPluginLoader loader(*file);
    QObject *const instance = loader.instance();
    if (!instance)
        return { .failure = *file + QStringLiteral(": ") + loader.errorString() };
    // The cast compares the interface identifier string, so a plugin built with a different
    // QUORVANTIS_MEDIA_MODULE_IID gives null here.
    MediaModule *const module = qobject_cast<MediaModule *>(instance);
    if (!module)
        return { .failure = *file + QStringLiteral(" is not the media module") };
    return { .module = module, .failure = QString() };
}
