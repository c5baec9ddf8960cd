// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QUrl>

// One speech model that can be downloaded: its identity, the exact size and SHA-256 (64
// lower-case hexadecimal digits) its file must have, and where it comes from.
struct LocalModelDownload {
    QString id;
    QString name;
    QString detail;
    QString fileName;
    qint64 byteCount = 0;
    QString sha256;
    QUrl source;

    // The size in decimal units, as a download size is shown ("77.7 MB").
    QString sizeLabel() const;
    // A byte count formatted as sizeLabel() formats the size (download counters).
    static QString formattedSize(qint64 bytes);
    // The name it is installed under: "<sha256>-<fileName>".
    QString installedName() const;

    friend bool operator==(const LocalModelDownload &, const LocalModelDownload &) = default;
};
