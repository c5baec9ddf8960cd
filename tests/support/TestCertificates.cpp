// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestCertificates.h"
#include "OpensslTool.h"

#include <QFile>
#include <QSslKey>
#include <QTemporaryDir>

#include <stdexcept>

namespace {

// Creates a certificate authority and a server certificate signed by it, running openssl in a
// temporary folder, and loads the results into Qt objects. The steps depend on each other's files:
// the authority's key and certificate and the server's request must exist before the signing step,
// which also reads the extensions file. shared() runs this once and keeps the result for the whole
// process, so callers see the same authority and server certificate.
TestCertificates make()
{
    QTemporaryDir folder;
    const QString path = folder.path();
    // -nodes leaves the private keys unencrypted, so openssl asks for no passphrase and QSslKey
    // can read the server's key without one.
    const QStringList key{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                          QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    runOpenssl(path, QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + key
                      + QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                                    QStringLiteral("ca.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                                    QStringLiteral("-subj"), QStringLiteral("/CN=Quorvantis test authority"),
                                    QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                                    QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
    // Without -x509 this yields a signing request instead of a certificate; the authority signs it
    // below.
    runOpenssl(path, QStringList{QStringLiteral("req")} + key
                      + QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"),
                                    QStringLiteral("server.csr"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost")});
    QFile extensions(path + QStringLiteral("/server.ext"));
    if (!extensions.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the certificate extensions");
    // Clients match the host they connect to against these names, so both the name and the
    // loopback address must be listed.
    extensions.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    // Closing flushes the buffered text to disk before openssl reads it.
    extensions.close();
    runOpenssl(path, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
                   QStringLiteral("-CA"), QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                   QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("2"),
                   QStringLiteral("-extfile"), QStringLiteral("server.ext"), QStringLiteral("-out"),
                   QStringLiteral("server.pem")});

    // Everything needed is read into memory here, because the folder and its keys are deleted on
    // return.
    TestCertificates certificates;
    certificates.authority = QSslCertificate(fileContents(path + QStringLiteral("/ca.pem")));
    certificates.serverConfiguration = QSslConfiguration::defaultConfiguration();
    certificates.serverConfiguration.setLocalCertificate(QSslCertificate(fileContents(path + QStringLiteral("/server.pem"))));
    // The algorithm has to match the elliptic curve key made above, or the key would load as null.
    certificates.serverConfiguration.setPrivateKey(QSslKey(fileContents(path + QStringLiteral("/server.key")), QSsl::Ec));
    // The server asks its clients for no certificate; clients still verify the server's.
    certificates.serverConfiguration.setPeerVerifyMode(QSslSocket::VerifyNone);
    return certificates;
}

} // namespace

const TestCertificates &TestCertificates::shared()
{
    // Initialised on the first call, even when threads race for it; if make() throws, the next
    // call tries again.
    static const TestCertificates certificates = make();
    return certificates;
}
