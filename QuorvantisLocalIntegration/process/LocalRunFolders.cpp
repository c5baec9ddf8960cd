// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocalRunFolders.h"

#include <QuorvantisFoundation/FolderRemoval.h>

#include <QFileInfo>

namespace local_run_folders {

// Builds the path that holds the run folders and removes folders through removeFolderTree,
// reporting a failed removal as a logged warning.
QString runtimeFolder(const QString &stateFolder)
{
    return stateFolder + QStringLiteral("/local-runtime");
}

void remove(const QString &folder) noexcept
{
    // QFileInfo::fileName() keeps what follows the last slash: "/a/local-runtime/x1" is logged as
    // "x1".
    if (!removeFolderTree(folder))
        qWarning(
            "Local transcription: the run folder %s could not be removed", qPrintable(QFileInfo(folder).fileName()));
}

bool removeLeftovers(const QString &runtimeFolder) noexcept
{
    if (removeFolderTree(runtimeFolder))
        return true;
    qWarning("Local transcription: the run folders left by an earlier run could not be removed");
    return false;
}

} // namespace local_run_folders
