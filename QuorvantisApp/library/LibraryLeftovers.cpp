// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibraryLeftovers.h"

#include "LibraryNamespace.h"

#include <QuorvantisFoundation/SecureFiles.h>
#include <QuorvantisProduct/driver/LibraryArchive.h>
#include <QuorvantisProduct/model/ProductIdentity.h>

#include <QDir>

void removeLibraryLeftovers(const QString &stateFolder)
{
    const QDir state(stateFolder);
    QStringList folders{state.filePath(LibraryNamespace::local)};
    const QDir hosted(state.filePath(ProductIdentity::hostedLibrariesFolder()));
    // A link is not followed: what it leads to is not this state folder's.
    for (const QString &account : hosted.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks))
        folders.append(hosted.filePath(account));
    for (const QString &folder : std::as_const(folders))
        removeLeftoverTemporaryFiles(LibraryArchive::filePath(folder));
}
