// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConfigurationDocument.h"

#include <QuorvantisLib/diagnostics/NativeAppLog.h>

#include <QuorvantisFoundation/SecureFiles.h>
#include <QuorvantisFoundation/UnreadableFiles.h>

#include <QJsonDocument>

namespace {

// Reads the settings file into an editable set of values and writes that set back whole. Reading
// also records whether a file was there but unusable, and writing relies on this to keep such a
// file before replacing it.
constexpr qint64 kMaxDocumentBytes = 1024 * 1024;
const QString kFileName = QStringLiteral("config.json");

QString documentPath(const QString &homePath)
{
    return ConfigurationDocument::folderPath(homePath) + u'/' + kFileName;
}

}

QString ConfigurationDocument::folderPath(const QString &homePath)
{
    return homePath + QStringLiteral("/.tavro/quorvantis");
}

ConfigurationDocument ConfigurationDocument::read(const QString &homePath)
{
    const QString path = documentPath(homePath);
    // Checked first, so that a missing file is not marked as unreadable and no copy is attempted
    // for it.
    if (isMissingPath(path))
        return ConfigurationDocument(homePath, {}, false);
    QJsonDocument document;
    try {
        document = QJsonDocument::fromJson(readCapped(path, kMaxDocumentBytes));
    } catch (const FileError &) {
    }
    // A failed read leaves the document null, so it ends here together with invalid JSON and a
    // top-level array.
    if (!document.isObject())
        return ConfigurationDocument(homePath, {}, true);
    return ConfigurationDocument(homePath, document.object(), false);
}

ConfigurationDocument::ConfigurationDocument(QString homePath, QJsonObject values, bool replacesUnreadableFile)
    : values(std::move(values))
    , m_homePath(std::move(homePath))
    , m_replacesUnreadableFile(replacesUnreadableFile)
{
}

void ConfigurationDocument::write() const
{
    const QString path = documentPath(m_homePath);
    ensureDirectoryKeepingMode(folderPath(m_homePath));
    // Looks again, since the file may have gone since it was read. Keeping it must come before the
    // replacement: if that throws, nothing is overwritten.
    if (m_replacesUnreadableFile && !isMissingPath(path)) {
        const QString keptName = unreadableCopyName(kFileName);
        keepUnreadableFile(path, keptName);
        NativeAppLog::write(kFileName + QStringLiteral(" could not be read; kept it as ") + keptName, m_homePath);
    }
    writeAtomically(path, QJsonDocument(values).toJson(QJsonDocument::Indented));
}
