// SPDX-License-Identifier: GPL-3.0-or-later
#include "InstalledBundleInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
// `relative` to the folder of the running executable; nothing when that cannot be told.
std::optional<QString> besideExecutableFolder(const QString &relative)
{
    // The kernel's link names the real binary, however the program was started; an unreadable link
    // gives an empty string.
    const QString executable = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    if (executable.isEmpty())
        return std::nullopt;
    // An executable /opt/app/bin/x with "share/quorvantis" gives /opt/app/share/quorvantis.
    return QDir::cleanPath(QFileInfo(executable).absolutePath() + QStringLiteral("/../") + relative);
}
}

std::optional<QString> InstalledBundleInfo::resourcesDirectory() const
{
    // The folder is not checked for existence, so a caller can receive a path with nothing there.
    return besideExecutableFolder(QStringLiteral("share/quorvantis"));
}

std::optional<QString> InstalledBundleInfo::helperDirectory() const
{
    std::optional<QString> folder = besideExecutableFolder(QStringLiteral("libexec/quorvantis"));
    // Here a missing folder counts as none.
    if (!folder || !QFileInfo(*folder).isDir())
        return std::nullopt;
    return folder;
}

std::optional<QString> InstalledBundleInfo::informationString([[maybe_unused]] const QString &key) const
{
#ifdef QUORVANTIS_LOCAL_RUNTIME_VARIANT
    if (key == QLatin1String(kLocalRuntimeVariantKey))
        return QStringLiteral(QUORVANTIS_LOCAL_RUNTIME_VARIANT);
#endif
#ifdef QUORVANTIS_UPDATE_FEED_URL
    if (key == QLatin1String(kUpdateFeedURLKey))
        return QStringLiteral(QUORVANTIS_UPDATE_FEED_URL);
#endif
#ifdef QUORVANTIS_UPDATE_PUBLIC_KEY
    if (key == QLatin1String(kUpdatePublicKeyKey))
        return QStringLiteral(QUORVANTIS_UPDATE_PUBLIC_KEY);
#endif
    // Reached for unknown keys and for those whose macro the build left undefined; callers see no
    // difference between the two.
    return std::nullopt;
}
