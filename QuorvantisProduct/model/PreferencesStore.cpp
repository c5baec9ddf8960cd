// SPDX-License-Identifier: GPL-3.0-or-later
#include "PreferencesStore.h"

#include "APIBase.h"

#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisFoundation/Json.h>
#include <QuorvantisFoundation/SecureFiles.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <cerrno>
#include <sys/stat.h>

PreferencesStore::PreferencesStore(QString directory)
    : m_directory(std::move(directory))
{
}

QString PreferencesStore::filePath() const
{
    return QDir(m_directory).filePath(QStringLiteral("preferences.json"));
}

ProductPreferences PreferencesStore::load() const
{
    const QString path = filePath();
    // A link in the file's place exists too: reading refuses it below.
    struct stat status{};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        if (errno == ENOENT)
            return ProductPreferences();
        throw FileError::fromErrno(QStringLiteral("inspect"), path, errno);
    }
    return ProductPreferences::fromJson(json::parseObject(readCapped(path, maximumDocumentBytes)));
}

void PreferencesStore::save(const ProductPreferences &preferences) const
{
    static_cast<void>(APIBase(preferences.apiBase));   // throws for an invalid base
    AutoSubmitSettings::validate(preferences.autoSubmitRules);
    // Only a missing folder is made private: the user may have given an existing one its own mode.
    if (!QFileInfo(m_directory).isDir())
        ensurePrivateDirectory(m_directory);
    writeAtomically(filePath(), QJsonDocument(preferences.toJson()).toJson(QJsonDocument::Compact));
}
