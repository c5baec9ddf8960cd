// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>
#include <QString>

// The library's own settings file, "<home>/.tavro/quorvantis/config.json": one JSON object whose
// keys the readers pick from and whose other keys a rewrite carries through.
class ConfigurationDocument {
public:
    static QString folderPath(const QString &homePath);

    // The document of `homePath` as it is now. A missing file, and one that cannot be read (larger
    // than 1 MiB, a link, not JSON, not an object), read as empty; reading never fails.
    static ConfigurationDocument read(const QString &homePath);

    QJsonObject values;

    // Replaces the file with `values`, pretty printed with sorted keys, private (0600) and atomic.
    // A missing folder is made private; one that is there keeps its mode. A file that was there but
    // could not be read is first kept beside it as "config.json.unreadable-<UTC time>" (0600),
    // which the home's diagnostic log names. Throws FileError; the file stays as it was then.
    void write() const;

private:
    ConfigurationDocument(QString homePath, QJsonObject values, bool replacesUnreadableFile);

    QString m_homePath;
    bool m_replacesUnreadableFile;
};
