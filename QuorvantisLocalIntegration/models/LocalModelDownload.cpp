// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocalModelDownload.h"

#include <QLocale>

// Formats sizes for the default locale and names installed files by digest first, so different
// digests never share a path.
QString LocalModelDownload::sizeLabel() const
{
    return formattedSize(byteCount);
}

QString LocalModelDownload::formattedSize(qint64 bytes)
{
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

QString LocalModelDownload::installedName() const
{
    return sha256 + QLatin1Char('-') + fileName;
}
