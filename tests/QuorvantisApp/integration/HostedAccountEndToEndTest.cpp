// SPDX-License-Identifier: GPL-3.0-or-later
// The real executable against the hosted double on this computer: a local recording beside a
// restored hosted account, whose hosted Library the hosted mode then shows, and a browser sign-in
// whose answer reaches the running application through a second launch the desktop starts.
#include "LocalHostedService.h"

#include <tests/QuorvantisApp/integration/ApplicationControl.h>
#include <tests/support/ApplicationProcess.h>
#include <tests/support/EventLoop.h>
#include <tests/support/TemporaryHome.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace HostedAccountEndToEndTest {

using namespace application_control;

// The application's control socket, once the launch sequence has opened it. The wait runs the
// event loop, so that the double answers the launch's requests meanwhile.
testing::AssertionResult controlSocketOpens(const QString &socket, ApplicationProcess &application)
{
    if (runUntil([&] { return QFileInfo::exists(socket); }, 20s))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "no control socket: " << application.standardError().constData();
}

QString firstRecordingID(const QString &socket)
{
    const QJsonArray items = controlRequest(socket, u"recordings.list"_s).value(u"result"_s).toObject().value(u"items"_s).toArray();
    return items.isEmpty() ? QString() : items.first().toObject().value(u"id"_s).toString();
}

TEST(HostedAccountEndToEnd, ALocalRecordingStaysWhileTheHostedModeShowsTheAccountsLibrary)
{
    TemporaryHome data;
    LocalHostedService service(data.path());
    const std::optional<ProductAccount> account = service.signIn();
    ASSERT_TRUE(account && account->id);
    saveLocalRecordingPreferences(data.path(), service.api(), u"hello from the tone"_s);

    ApplicationProcess application(QStringLiteral(QUORVANTIS_APP), {}, service.environment(data.path()));
    const QString state = data.filePath(u"Quorvantis"_s);
    const QString socket = state + u"/control/control.sock"_s;
    ASSERT_TRUE(controlSocketOpens(socket, application));
    ASSERT_TRUE(SignedInLocalRecording::isRestored(socket));

    EXPECT_TRUE(controlRequest(socket, u"recording.start"_s).value(u"ok"_s).toBool());
    ASSERT_EQ(phaseOnceItIs(socket, u"recording"_s, 10s), u"recording"_s) << application.standardError().constData();
    runUntil([] { return false; }, 1s); // a second of the tone
    EXPECT_TRUE(controlRequest(socket, u"recording.stop"_s).value(u"ok"_s).toBool());
    ASSERT_EQ(phaseOnceItIs(socket, u"ready"_s, 30s), u"ready"_s) << application.standardError().constData();
    const QJsonObject listed =
        controlRequest(socket, u"recordings.list"_s, {{u"includeText"_s, true}}).value(u"result"_s).toObject();
    const QJsonArray items = listed.value(u"items"_s).toArray();
    ASSERT_FALSE(items.isEmpty()) << QJsonDocument(listed).toJson().constData();
    EXPECT_TRUE(QJsonDocument(items.first().toObject()).toJson().contains("hello from the tone"))
        << QJsonDocument(items.first().toObject()).toJson().constData();
    const QString recording = items.first().toObject().value(u"id"_s).toString();
    QFile library(state + u"/Local Library/library.json"_s);
    ASSERT_TRUE(library.open(QIODevice::ReadOnly));
    EXPECT_TRUE(library.readAll().contains(recording.toUtf8()));

    // The hosted Library of the account the service confirms, in the folder of the API base and
    // the account's id.
    const QByteArray identity = service.api().absoluteString().toUtf8() + '\n' + account->id->toUtf8();
    const QString hostedFolder =
        state + u"/Hosted Libraries/"_s + QString::fromLatin1(QCryptographicHash::hash(identity, QCryptographicHash::Sha256).toHex());
    const QJsonObject hosted = controlRequest(socket, u"preferences.set"_s, {{u"mode"_s, u"hosted"_s}});
    EXPECT_TRUE(hosted.value(u"ok"_s).toBool()) << QJsonDocument(hosted).toJson().constData();
    const auto signedInOnline = [](const QJsonObject &status) {
        return status.value(u"signedIn"_s).toBool() && !status.value(u"offlineProfile"_s).toBool()
            && status.value(u"canRecord"_s).toBool();
    };
    const QJsonObject status = resultOnceIt(socket, u"account.status"_s, signedInOnline, 20s);
    EXPECT_TRUE(signedInOnline(status)) << QJsonDocument(status).toJson().constData();
    EXPECT_TRUE(runUntil([&] { return QFileInfo(hostedFolder).isDir(); }, 10s)) << hostedFolder.toStdString();
    EXPECT_TRUE(runUntil([&] { return firstRecordingID(socket) != recording; }, 10s)) << "the hosted Library is shown";

    EXPECT_TRUE(controlRequest(socket, u"preferences.set"_s, {{u"mode"_s, u"local"_s}}).value(u"ok"_s).toBool());
    EXPECT_TRUE(runUntil([&] { return firstRecordingID(socket) == recording; }, 10s));
    EXPECT_TRUE(application.terminate()) << application.standardError().constData();
}

// The user-level desktop entry of the build tree's executable in `dataHome`, as `make run` writes it.
testing::AssertionResult userEntryInstalled(const QString &dataHome)
{
    QProcess install;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_DATA_HOME"_s, dataHome);
    install.setProcessEnvironment(environment);
    install.start(QStringLiteral(QUORVANTIS_SOURCE_DIR "/scripts/install-user-entry"), {QStringLiteral(QUORVANTIS_APP)});
    if (install.waitForFinished(30000) && install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0)
        return testing::AssertionSuccess();
    install.kill();
    install.waitForFinished();
    return testing::AssertionFailure() << "install-user-entry failed: " << install.readAllStandardError().constData();
}

TEST(HostedAccountEndToEnd, ABrowserSignInsAnswerReachesTheRunningApplicationThroughASecondLaunch)
{
    TemporaryHome data;
    LocalHostedService service(data.path());
    saveLocalRecordingPreferences(data.path(), service.api(), u"hello"_s,
                                  [](ProductPreferences &preferences) { preferences.mode = TranscriptionMode::hosted; });
    ASSERT_TRUE(userEntryInstalled(data.path()));

    // xdg-open hands the authorization page to BROWSER, and the callback to the entry's executable.
    const QString report = data.filePath(u"browser.txt"_s);
    QProcessEnvironment environment = service.environment(data.path());
    environment.insert(u"BROWSER"_s, QStringLiteral(QUORVANTIS_SIGN_IN_BROWSER " ") + report + u" %s"_s);
    ApplicationProcess application(QStringLiteral(QUORVANTIS_APP), {}, environment);
    const QString socket = data.filePath(u"Quorvantis/control/control.sock"_s);
    ASSERT_TRUE(controlSocketOpens(socket, application));

    const QJsonObject signingIn = controlRequest(socket, u"account.signIn"_s);
    ASSERT_TRUE(signingIn.value(u"ok"_s).toBool()) << QJsonDocument(signingIn).toJson().constData();
    const auto signedIn = [](const QJsonObject &status) {
        return status.value(u"signedIn"_s).toBool() && !status.value(u"isSigningIn"_s).toBool();
    };
    const QJsonObject status = resultOnceIt(socket, u"account.status"_s, signedIn, 30s);
    EXPECT_TRUE(signedIn(status)) << QJsonDocument(status).toJson().constData() << application.standardError().constData();
    EXPECT_EQ(status.value(u"name"_s).toString(), service.hosted.account.displayName);

    // The browser fetched the page and xdg-open's second launch handed the callback over and ended.
    QFile browser(report);
    EXPECT_TRUE(runUntil([&] { return QFileInfo(report).size() > 0 && browser.open(QIODevice::ReadOnly); }, 10s));
    EXPECT_EQ(browser.readAll(), "fetched 302\nopened 0\n");
    EXPECT_EQ(service.codeExchanges(), 1);
    EXPECT_TRUE(application.terminate()) << application.standardError().constData();
}

}
