// SPDX-License-Identifier: GPL-3.0-or-later
// The authorities a local test service may be signed by: read from the file the environment names,
// none (and a warning) for a file that cannot be read or is no PEM certificate.
#include <QuorvantisApp/launch/LoopbackAuthorities.h>

#include <tests/support/LoggedWarnings.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/TestCertificates.h>

#include <QFile>

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace LoopbackAuthoritiesTest {

TEST(LoopbackAuthorities, AreReadFromTheNamedPemFileOnly)
{
    const QSslCertificate authority = TestCertificates::shared().authority;
    const QSslCertificate server = TestCertificates::shared().serverConfiguration.localCertificate();
    struct Case {
        const char *name;
        // The file's contents; none: the variable names a file that does not exist.
        std::optional<QByteArray> contents;
        QList<QSslCertificate> trusted;
        bool warns;
    };
    const Case cases[] = {
        { "one authority", authority.toPem(), { authority }, false },
        { "every certificate of the file, in order", server.toPem() + authority.toPem(), { server, authority }, false },
        { "a missing file", std::nullopt, {}, true },
        { "an empty file", QByteArray(), {}, true },
        { "a certificate in DER", authority.toDer(), {}, true },
        { "a broken PEM block", "-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n", {}, true },
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        TemporaryHome folder;
        const QString path = folder.filePath(u"ca.pem"_s);
        if (row.contents) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*row.contents);
        }
        QProcessEnvironment environment;
        environment.insert(u"QUORVANTIS_LOOPBACK_CA_FILE"_s, path);
        const LoggedWarnings warnings(u"Loopback authorities:"_s);
        EXPECT_EQ(loopbackAuthorities(environment), row.trusted);
        EXPECT_EQ(warnings.lines().size(), row.warns ? 1 : 0) << warnings.lines().join(u'\n').toStdString();
    }
}

TEST(LoopbackAuthorities, NoneWithoutTheVariableAndNoWarning)
{
    const LoggedWarnings warnings(u"Loopback authorities:"_s);
    QProcessEnvironment empty;
    empty.insert(u"QUORVANTIS_LOOPBACK_CA_FILE"_s, QString());
    EXPECT_TRUE(loopbackAuthorities(QProcessEnvironment()).isEmpty());
    EXPECT_TRUE(loopbackAuthorities(empty).isEmpty());
    EXPECT_TRUE(warnings.lines().isEmpty());
}

}
