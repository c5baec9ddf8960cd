// SPDX-License-Identifier: GPL-3.0-or-later
#include "UpdaterSettings.h"

#include <QuorvantisFoundation/Json.h>
#include <QuorvantisFoundation/SecureFiles.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

namespace {
// Reads and writes the updater's settings as one small JSON file, with the same path helper and
// keys in both directions. Loading replaces a missing member with its default, and a
// UserFacingError discards the whole document. Saving catches nothing, so its failures reach the
// caller.
constexpr qint64 maximumDocumentBytes = 64 * 1024;
const auto checksAutomaticallyKey = QStringLiteral("checksAutomatically");
const auto skippedVersionKey = QStringLiteral("skippedVersion");

QString filePath(const QString &directory)
{
    return QDir(directory).filePath(QStringLiteral("updater.json"));
}
}

UpdaterSettings UpdaterSettings::load(const QString &directory)
{
    const QString path = filePath(directory);
    if (!QFileInfo::exists(path))
        return {};
    try {
        const QJsonObject document = json::parseObject(readCapped(path, maximumDocumentBytes));
        // A missing key is not damage: `{}` loads as automatic checks on and no skipped version.
        return UpdaterSettings {
            .checksAutomatically = json::optionalBool(document, checksAutomaticallyKey).value_or(true),
            .skippedVersion = json::optionalString(document, skippedVersionKey),
        };
    } catch (const UserFacingError &) {
        // A damaged file must not switch updates off: the settings start over.
        return {};
    }
}

void UpdaterSettings::save(const QString &directory) const
{
    // A folder that already exists is used as it stands, without a call to ensurePrivateDirectory.
    if (!QFileInfo(directory).isDir())
        ensurePrivateDirectory(directory);
    QJsonObject document {{checksAutomaticallyKey, checksAutomatically}};
    // Without a skipped version the key is left out, which `load` reads back as none.
    if (skippedVersion)
        document.insert(skippedVersionKey, *skippedVersion);
    writeAtomically(filePath(directory), QJsonDocument(document).toJson(QJsonDocument::Compact));
}
