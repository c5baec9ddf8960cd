// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Update feeds as the updater reads them, for the tests that serve one.

// One release: `version` on `channel` (none: the default one), its archive at `url` (none: an
// address of its own on a test host) of `length` bytes, signed with `signature`.
inline QByteArray updateItemXml(const QString &version, const QByteArray &signature, const QString &channel = {},
                                const QString &url = {}, qint64 length = 1024)
{
    QByteArray xml = "<item><title>Quorvantis " + version.toUtf8() + "</title><qv:version>" + version.toUtf8()
        + "</qv:version>";
    if (!channel.isEmpty())
        xml += "<qv:channel>" + channel.toUtf8() + "</qv:channel>";
    const QString archive =
        url.isEmpty() ? QStringLiteral("https://downloads.example.test/Quorvantis-") + version + QStringLiteral(".AppImage") : url;
    return xml + "<enclosure url=\"" + archive.toUtf8() + "\" length=\"" + QByteArray::number(length)
        + "\" type=\"application/octet-stream\" qv:edSignature=\"" + signature.toBase64() + "\"/></item>";
}

// The feed of `items` (updateItemXml), in order.
inline QByteArray updateFeedXml(const QList<QByteArray> &items)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\" "
                     "xmlns:qv=\"urn:quorvantis:update\"><channel><title>Quorvantis</title>";
    for (const QByteArray &item : items)
        xml += item;
    return xml + "</channel></rss>";
}
