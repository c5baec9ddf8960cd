// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QCryptographicHash>
#include <QString>

// Lower-case hexadecimal SHA-256 digest.
QString sha256Hex(QByteArrayView data);

// A SHA-256 digest of data that arrives in pieces.
class Sha256 {
public:
    void addData(QByteArrayView data) { m_hash.addData(data); }
    // The 32-byte digest of everything added so far.
    QByteArray result() const { return m_hash.result(); }

private:
    QCryptographicHash m_hash{QCryptographicHash::Sha256};
};
