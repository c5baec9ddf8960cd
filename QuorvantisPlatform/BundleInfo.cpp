// SPDX-License-Identifier: GPL-3.0-or-later
#include "BundleInfo.h"

#include <QDir>
#include <QFileInfo>

// Looks for the recognizer at a fixed path below the folder that resourcesDirectory() reports;
// without that folder, or an executable file there, the result is empty.
std::optional<QString> BundleInfo::includedLocalRuntime() const
{
    const std::optional<QString> resources = resourcesDirectory();
    if (!resources)
        return std::nullopt;
    const QFileInfo included(QDir(*resources).filePath(QStringLiteral("Helpers/whisper-cli")));
    if (!included.isFile() || !included.isExecutable())
        return std::nullopt;
    return included.absoluteFilePath();
}
