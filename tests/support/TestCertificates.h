// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSslCertificate>
#include <QSslConfiguration>

// A throw-away certificate authority and a server certificate it signed for "localhost" and
// "127.0.0.1", made with the openssl tool the first time a test asks for them.
struct TestCertificates {
    QSslCertificate authority;
    // What a loopback TLS server presents: the server certificate and its key.
    QSslConfiguration serverConfiguration;

    static const TestCertificates &shared();
};
