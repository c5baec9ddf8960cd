// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QString>

// Lower-case hexadecimal SHA-256 digest.
QString sha256Hex(QByteArrayView data);
