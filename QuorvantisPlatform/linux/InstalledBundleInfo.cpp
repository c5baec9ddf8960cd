// SPDX-License-Identifier: GPL-3.0-or-later
#include "InstalledBundleInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

std::optional<QString> InstalledBundleInfo::resourcesDirectory() const
{
    const QString executable = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    if (executable.isEmpty())
        return std::nullopt;
    return QDir::cleanPath(QFileInfo(executable).absolutePath() + QStringLiteral("/../share/quorvantis"));
}

std::optional<QString> InstalledBundleInfo::informationString([[maybe_unused]] const QString &key) const
{
#ifdef QUORVANTIS_LOCAL_RUNTIME_VARIANT
    if (key == QLatin1String(kLocalRuntimeVariantKey))
        return QStringLiteral(QUORVANTIS_LOCAL_RUNTIME_VARIANT);
#endif
    return std::nullopt;
}
