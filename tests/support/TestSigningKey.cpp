// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSigningKey.h"
#include "OpensslTool.h"

#include <QFile>

#include <stdexcept>

namespace {
// The raw key is the end of its DER SubjectPublicKeyInfo.
constexpr qsizetype rawPublicKeyLength = 32;
}

// Makes an Ed25519 key pair with openssl. The private key stays in m_folder as key.pem for sign()
// to use, and only the public half is kept in memory.
TestSigningKey::TestSigningKey()
{
    const QString folder = m_folder.path();
    runOpenssl(folder, {QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("ed25519"),
                        QStringLiteral("-out"), QStringLiteral("key.pem")});
    runOpenssl(folder, {QStringLiteral("pkey"), QStringLiteral("-in"), QStringLiteral("key.pem"), QStringLiteral("-pubout"),
                        QStringLiteral("-outform"), QStringLiteral("DER"), QStringLiteral("-out"),
                        QStringLiteral("public.der")});
    // The DER form is 44 bytes, a 12-byte header and then the key, so the last 32 are the raw key.
    m_publicKey = fileContents(folder + QStringLiteral("/public.der")).right(rawPublicKeyLength);
}

// Each call reuses the same file names in m_folder, so calls on one object must not overlap,
// although the method is const.
QByteArray TestSigningKey::sign(const QByteArray &message) const
{
    const QString folder = m_folder.path();
    QFile input(folder + QStringLiteral("/message"));
    if (!input.open(QIODevice::WriteOnly | QIODevice::Truncate) || input.write(message) != message.size())
        throw std::runtime_error("cannot write the message to sign");
    // Flushes the message to disk before openssl reads it.
    input.close();
    // Ed25519 signs the message itself rather than a digest made beforehand, hence -rawin.
    runOpenssl(folder, {QStringLiteral("pkeyutl"), QStringLiteral("-sign"), QStringLiteral("-rawin"),
                        QStringLiteral("-inkey"), QStringLiteral("key.pem"), QStringLiteral("-in"),
                        QStringLiteral("message"), QStringLiteral("-out"), QStringLiteral("signature")});
    return fileContents(folder + QStringLiteral("/signature"));
}
