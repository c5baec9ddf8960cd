// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisLocalIntegration/models/LocalModelDownload.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QString>

// Synthetic model contents and the catalog entry that describes them exactly.
inline QByteArray modelBytes(qint64 size, char seed = 'm')
{
    QByteArray bytes(size, Qt::Uninitialized);
    // The bytes follow from index and seed alone, so two calls with the same arguments agree. With
    // the seed 'm' (109) they start 109, 140, 171, and the pattern repeats after 256 bytes.
    for (qint64 index = 0; index < size; ++index)
        bytes[index] = char((index * 31 + seed) & 0xff);
    return bytes;
}

// Size and hash are both taken from `bytes`, so changing one byte of a download breaks the match
// with this entry.
inline LocalModelDownload modelFor(const QByteArray &bytes, const QString &source = QStringLiteral("https://localhost/m.bin"))
{
    LocalModelDownload model;
    model.id = QStringLiteral("test");
    model.name = QStringLiteral("Test");
    model.detail = QStringLiteral("A synthetic model.");
    model.fileName = QStringLiteral("ggml-test.bin");
    model.byteCount = bytes.size();
    model.sha256 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    model.source = QUrl(source);
    return model;
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Truncate drops the tail of a longer earlier file. Empty `bytes` leave an empty file, since 0
    // written equals the size 0.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("could not write " + path.toStdString());
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads like an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
