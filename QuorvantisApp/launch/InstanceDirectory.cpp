// SPDX-License-Identifier: GPL-3.0-or-later
#include "InstanceDirectory.h"

#include <QuorvantisProduct/model/ProductIdentity.h>

#include <QDir>

QString instanceDirectory()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return QDir(runtime).filePath(ProductIdentity::displayName());
    return QDir(ProductIdentity::stateDirectory()).filePath(QStringLiteral("instance"));
}
