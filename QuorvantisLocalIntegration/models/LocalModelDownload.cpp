// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocalModelDownload.h"

#include <QLocale>

QString LocalModelDownload::sizeLabel() const
{
    return QLocale().formattedDataSize(byteCount, 1, QLocale::DataSizeSIFormat);
}

QString LocalModelDownload::installedName() const
{
    return sha256 + QLatin1Char('-') + fileName;
}
