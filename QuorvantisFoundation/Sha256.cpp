// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sha256.h"

#include <QCryptographicHash>

// Hashes the whole view in one call, giving 64 hex digits.
QString sha256Hex(QByteArrayView data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}
