// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A throw-away Ed25519 key pair made with the openssl tool, whose private key never leaves its
// temporary folder.
class TestSigningKey {
public:
    TestSigningKey();

    // The 32 raw bytes of the public key.
    const QByteArray &publicKey() const { return m_publicKey; }
    // The 64-byte signature of `message`.
    QByteArray sign(const QByteArray &message) const;

private:
    QTemporaryDir m_folder;
    QByteArray m_publicKey;
};
