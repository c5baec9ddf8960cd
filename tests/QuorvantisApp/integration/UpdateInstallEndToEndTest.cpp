// SPDX-License-Identifier: GPL-3.0-or-later
// An update installed as a person installs it: the application's shell, given a build's update
// keys, checks from its menu against a signed feed on this computer, "Install" is pressed in its
// update window, and the application quits as it always does and starts the new copy.
#include <tests/doubles/http-stand-in/HttpStandIn.h>
#include <tests/support/ApplicationProcess.h>
#include <tests/support/EventLoop.h>
#include <tests/support/StandInCopy.h>
#include <tests/support/TestCertificates.h>
#include <tests/support/TestSigningKey.h>
#include <tests/support/UpdateFeedXml.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace UpdateInstallEndToEndTest {

TEST(UpdateInstallEndToEnd, InstallFromTheUpdateWindowQuitsAndStartsTheNewCopyInASessionOfItsOwn)
{
    HttpStandIn server(&TestCertificates::shared().serverConfiguration);
    const TestSigningKey key;
    StandInCopy copy;
    const int mode = copy.mode();
    const QByteArray archive = StandInCopy::script("2.0");
    server.answer("/Quorvantis-2.0.AppImage", 200, archive);
    const QByteArray feed = updateFeedXml(
        {updateItemXml(u"2.0"_s, key.sign(archive), {}, server.url(u"/Quorvantis-2.0.AppImage"_s), archive.size())});
    server.answer("/feed.xml", 200, feed);
    server.answer("/feed.xml.sig", 200, key.sign(feed).toBase64());

    // The application trusts the test authority for this computer through its PEM file.
    QTemporaryDir folder;
    const QString authority = folder.filePath(u"update-ca.pem"_s);
    QFile authorityFile(authority);
    ASSERT_TRUE(authorityFile.open(QIODevice::WriteOnly)
                && authorityFile.write(TestCertificates::shared().authority.toPem()) > 0);
    authorityFile.close();

    QProcessEnvironment environment;
    environment.insert(u"APPIMAGE"_s, copy.path());
    environment.insert(u"QUORVANTIS_LOOPBACK_CA_FILE"_s, authority);
    environment.insert(u"QUORVANTIS_UPDATE_FEED_URL"_s, server.url(u"/feed.xml"_s));
    environment.insert(u"QUORVANTIS_UPDATE_PUBLIC_KEY"_s, QString::fromLatin1(key.publicKey().toBase64()));
    ApplicationProcess application(QStringLiteral(QUORVANTIS_UPDATE_SHELL), {}, environment);

    // The test's server answers while the test waits, so the wait runs the event loop.
    const QString report = QDir(copy.folder()).filePath(StandInCopy::reportName);
    ASSERT_TRUE(runUntil([&] { return QFileInfo::exists(report); }, 60s))
        << "the new copy did not start: " << application.standardError().constData();
    EXPECT_EQ(application.waitForExit(10s), 0) << "the ordinary termination: " << application.standardError().constData();
    EXPECT_FALSE(QFileInfo::exists(application.stateFile(u"control/control.sock"_s)));

    EXPECT_EQ(server.count("GET", "/Quorvantis-2.0.AppImage"), 1);
    EXPECT_EQ(copy.bytes(), archive);
    EXPECT_EQ(copy.mode(), mode);
    EXPECT_EQ(copy.strays(), QStringList {StandInCopy::reportName}) << "no staging file is left";

    // The new copy's own account: its version, process and session, and the arguments of a normal
    // launch (none).
    QFile started(report);
    ASSERT_TRUE(started.open(QIODevice::ReadOnly));
    const QStringList fields = QString::fromUtf8(started.readAll()).split(u'\n');
    ASSERT_GE(fields.size(), 4) << fields.join(u'|').toStdString();
    EXPECT_EQ(fields[0], u"2.0"_s);
    EXPECT_EQ(fields[1], fields[2]) << "the leader of a session of its own";
    EXPECT_NE(fields[1].toLongLong(), application.pid());
    EXPECT_EQ(fields[3], QString());
}

}
