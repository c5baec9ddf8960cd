// SPDX-License-Identifier: GPL-3.0-or-later
// The real executable on the test desktop: a normal launch shows its window and serves the control
// socket without writing any setting, the preview opens no socket, and without a display it says
// why and ends.
#include <tests/support/ApplicationProcess.h>
#include <tests/support/EventLoop.h>

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace ApplicationLaunchTest {

// The answer to `operation` of the control socket at `socket`, through socat as any client would ask.
QJsonObject ask(const QString &socket, const QByteArray &operation)
{
    QProcess socat;
    socat.start(u"socat"_s, { u"-"_s, u"UNIX-CONNECT:"_s + socket });
    if (!socat.waitForStarted(5000)) {
        ADD_FAILURE() << "socat is missing: scripts/install-deps installs it";
        return {};
    }
    socat.write(R"({"version":1,"id":"launch","operation":")" + operation + R"(","parameters":{}})" "\n");
    socat.closeWriteChannel();
    if (!socat.waitForFinished(10000)) {
        socat.kill();
        socat.waitForFinished();
        ADD_FAILURE() << "socat did not finish";
        return {};
    }
    return QJsonDocument::fromJson(socat.readAllStandardOutput()).object();
}

TEST(ApplicationLaunch, ANormalLaunchShowsTheWindowAndServesTheSocketWithoutWritingSettings)
{
    ApplicationProcess application(QStringLiteral(QUORVANTIS_APP), {});
    ASSERT_TRUE(application.waitForWindow(u"Quorvantis"_s).has_value()) << application.standardError().constData();

    const QString socket = application.stateFile(u"control/control.sock"_s);
    // The window is mapped once the launch sequence ran, the server with it.
    ASSERT_TRUE(QFileInfo(socket).exists());
    const QJsonObject status = ask(socket, "status");
    EXPECT_TRUE(status.value(u"ok"_s).toBool()) << QJsonDocument(status).toJson().constData();
    EXPECT_EQ(status.value(u"result"_s).toObject().value(u"phase"_s).toString(), u"ready"_s);
    EXPECT_FALSE(QFileInfo::exists(application.stateFile(u"preferences.json"_s)));

    EXPECT_TRUE(application.terminate());
}

// A named state shows its page over the real driver, but never a capture that nothing records.
TEST(ApplicationLaunch, ANamedStateLeavesANormalLaunchReadyToRecord)
{
    ApplicationProcess application(QStringLiteral(QUORVANTIS_APP), { u"--preview-state"_s, u"finalizing"_s });
    ASSERT_TRUE(application.waitForWindow(u"Quorvantis"_s).has_value()) << application.standardError().constData();
    const QString socket = application.stateFile(u"control/control.sock"_s);
    EXPECT_EQ(ask(socket, "status").value(u"result"_s).toObject().value(u"phase"_s).toString(), u"ready"_s);
    const QJsonObject start = ask(socket, "recording.start");
    EXPECT_EQ(start.value(u"error"_s).toObject().value(u"code"_s).toString(), u"not_signed_in"_s)
        << QJsonDocument(start).toJson().constData();
    EXPECT_TRUE(application.terminate());
}

TEST(ApplicationLaunch, ThePreviewOpensNoSocket)
{
    ApplicationProcess application(QStringLiteral(QUORVANTIS_APP), { u"--preview"_s });
    ASSERT_TRUE(application.waitForWindow(u"Quorvantis"_s).has_value()) << application.standardError().constData();
    EXPECT_FALSE(QFileInfo::exists(application.stateFile()));
    EXPECT_TRUE(application.terminate());
}

TEST(ApplicationLaunch, WithoutADisplayItSaysWhyAndEnds)
{
    QProcessEnvironment withoutDisplay;
    withoutDisplay.insert(u"DISPLAY"_s, QString());
    withoutDisplay.insert(u"QT_QPA_PLATFORM"_s, QString());
    ApplicationProcess application(QStringLiteral(QUORVANTIS_APP), {}, withoutDisplay);
    EXPECT_EQ(application.waitForExit(), 1);
    EXPECT_EQ(application.standardError(),
              "Quorvantis needs an X11 display (an X session, or XWayland under Wayland). Run it in a desktop session, "
              "or use --check-ui to render its windows without one.\n");
    EXPECT_FALSE(QFileInfo::exists(application.stateFile()));
}

}
