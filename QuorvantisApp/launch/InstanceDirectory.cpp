// SPDX-License-Identifier: GPL-3.0-or-later
#include "InstanceDirectory.h"

#include <QuorvantisFoundation/Sha256.h>

#include <QDir>
#include <QFileInfo>

QString instanceDirectory(const QString &state)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return QDir(state).filePath(QStringLiteral("instance"));
    // The same folder however its path is spelled, once it exists.
    const QString canonical = QFileInfo(state).canonicalFilePath();
    const QString key = sha256Hex((canonical.isEmpty() ? QDir::cleanPath(state) : canonical).toUtf8()).left(16);
    return QDir(runtime).filePath(ProductIdentity::displayName() + QLatin1Char('/') + key);
}
