// SPDX-License-Identifier: GPL-3.0-or-later
// An installation killed at a random instant, in another process: the copy is the old one or the
// new one whole, never a mix, and the next installation removes the staging file left behind.
#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisPlatform/update/FeedUpdater.h>
#include <QuorvantisPlatform/update/UpdateInstaller.h>

#include <tests/doubles/http-stand-in/HttpStandIn.h>
#include <tests/support/EventLoop.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/StandInCopy.h>
#include <tests/support/TestCertificates.h>
#include <tests/support/TestSigningKey.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utime.h>

using namespace Qt::StringLiterals;

namespace UpdateInstallerKillTest {

TEST(UpdateInstallerKill, AKilledInstallationLeavesTheOldCopyOrTheNewOneWhole)
{
    HttpStandIn server {&TestCertificates::shared().serverConfiguration};
    const TestSigningKey key;
    StandInCopy copy;
    const QByteArray old = copy.bytes();
    // Large enough that the download and the check take a while.
    const QByteArray archive = StandInCopy::script("2.0") + "# " + QByteArray(24 * 1024 * 1024, 'n') + "\n";
    server.answer("/Quorvantis-2.0.AppImage", 200, archive);
    const QTemporaryDir certificates;
    const QString authority = certificates.filePath(u"authority.pem"_s);
    QFile authorityFile(authority);
    ASSERT_TRUE(authorityFile.open(QIODevice::WriteOnly));
    authorityFile.write(TestCertificates::shared().authority.toPem());
    authorityFile.close();
    const QStringList arguments {copy.path(), server.url(u"/Quorvantis-2.0.AppImage"_s), QString::number(archive.size()),
                                 QString::fromLatin1(key.sign(archive).toBase64()),
                                 QString::fromLatin1(key.publicKey().toBase64()), authority};

    // Back to the old copy for the next round.
    const auto restore = [&] {
        QFile reset(copy.path());
        ASSERT_TRUE(reset.open(QIODevice::WriteOnly | QIODevice::Truncate));
        reset.write(old);
    };

    // How long a whole installation takes here: the kills fall anywhere in it, and after it.
    QElapsedTimer clock;
    clock.start();
    {
        QProcess installer;
        installer.start(QStringLiteral(QUORVANTIS_UPDATE_INSTALLER), arguments);
        // The server answers on this thread.
        ASSERT_TRUE(runUntil([&] { return installer.state() == QProcess::NotRunning; }, std::chrono::seconds(60)));
        ASSERT_EQ(installer.exitCode(), 0) << installer.readAllStandardError().toStdString();
        ASSERT_EQ(copy.bytes(), archive);
        restore();
    }
    const int whole = int(clock.elapsed());

    int keptOld = 0;
    int foundNew = 0;
    for (int round = 0; round < 16; ++round) {
        SCOPED_TRACE(round);
        QProcess installer;
        installer.start(QStringLiteral(QUORVANTIS_UPDATE_INSTALLER), arguments);
        ASSERT_TRUE(installer.waitForStarted(5000));
        const auto instant = std::chrono::milliseconds(QRandomGenerator::global()->bounded(1, whole + whole / 4 + 2));
        runUntil([&] { return installer.state() == QProcess::NotRunning; }, instant);
        if (installer.state() != QProcess::NotRunning) {
            installer.kill();
            ASSERT_TRUE(installer.waitForFinished(5000));
        }

        const QByteArray now = copy.bytes();
        ASSERT_TRUE(now == old || now == archive) << "a copy of " << now.size() << " bytes";
        EXPECT_EQ(copy.mode(), 0750);
        (now == old ? keptOld : foundNew) += 1;
        if (now == archive)
            restore();
    }
    RecordProperty("whole_installation_ms", whole);
    RecordProperty("kept_old", keptOld);
    RecordProperty("found_new", foundNew);

    // What the killed installations left is stale a minute later, and the next one removes it.
    const struct utimbuf minuteAgo { ::time(nullptr) - 61, ::time(nullptr) - 61 };
    for (const QString &name : copy.strays())
        ::utime(QFile::encodeName(copy.folder() + u'/' + name).constData(), &minuteAgo);
    FakeScheduler scheduler;
    HttpClient client(scheduler);
    UpdateInstaller installer(client, copy.path(), key.publicKey());
    HttpRequest request;
    request.url = QUrl(server.url(u"/Quorvantis-2.0.AppImage"_s));
    request.allowsRedirect = FeedUpdater::redirectRule();
    request.extraCertificateAuthorities = {TestCertificates::shared().authority};
    UpdateItem item;
    item.archiveURL = request.url;
    item.length = archive.size();
    item.signature = key.sign(archive);
    const QFuture<void> installing = SharedTask<void>(installer.install(request, item, [] {
        return std::optional<UpdaterError>();
    })).future();
    ASSERT_TRUE(runUntil([&] { return installing.isFinished(); }, std::chrono::seconds(30)));
    EXPECT_NO_THROW(QFuture<void>(installing).waitForFinished());
    EXPECT_EQ(copy.bytes(), archive);
    EXPECT_EQ(copy.strays(), QStringList());
}

}
