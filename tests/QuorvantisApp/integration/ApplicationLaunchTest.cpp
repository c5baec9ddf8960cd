// SPDX-License-Identifier: GPL-3.0-or-later
// The real executable on the test desktop: a normal launch shows its window and serves the control
// socket without writing any setting, the preview opens no socket and shows its named states to a
// screen reader, and without a display it says why and ends.
#include <tests/support/AccessibilitySwitch.h>
#include <tests/support/AccessibleTree.h>
#include <tests/support/ApplicationProcess.h>
#include <tests/support/EventLoop.h>
#include <tests/support/TestWindow.h>
#include <tests/support/X11Tool.h>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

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

// The compact panel comes up over the window the user works in without taking its focus, on
// every desktop and above other windows, where the window manager put it.
TEST(ApplicationLaunch, TheCompactPanelFloatsWithoutTakingTheFocus)
{
    TestWindow working({ u"--class"_s, u"working"_s, u"Working"_s });
    ASSERT_TRUE(working.isReady());
    working.activate();
    const QString workingWindow = QString::number(working.window());
    ASSERT_TRUE(runUntil([&] { return x11Tool(u"xdotool"_s, { u"getactivewindow"_s }) == workingWindow; }, 5s));

    ApplicationProcess application(QStringLiteral(QUORVANTIS_APP),
                                   { u"--preview"_s, u"--preview-state"_s, u"compact"_s });
    // The launch shows the main window, then the state switches to the panel.
    std::optional<QString> panel;
    ASSERT_TRUE(runUntil([&] {
        const QStringList panels = visibleX11Windows(application.pid(), u"540x46"_s);
        if (!panels.isEmpty())
            panel = panels.constFirst();
        return panel.has_value();
    }, 15s)) << "the panel is mapped";
    EXPECT_TRUE(runUntil([&] { return visibleX11Windows(application.pid(), u"1000x640"_s).isEmpty(); }, 5s))
        << "the main window is not mapped";

    const QString geometry = x11Tool(u"xdotool"_s, { u"getwindowgeometry"_s, *panel });
    EXPECT_TRUE(geometry.contains(u"Position: 370,29"_s)) << geometry.toStdString();
    EXPECT_TRUE(geometry.contains(u"Geometry: 540x46"_s)) << geometry.toStdString();
    EXPECT_TRUE(x11Tool(u"xprop"_s, { u"-id"_s, *panel, u"_NET_WM_STATE"_s }).contains(u"_NET_WM_STATE_ABOVE"_s));
    // On every desktop, as this window manager keeps it (it has no sticky state).
    EXPECT_TRUE(runUntil([&] {
        return x11Tool(u"xprop"_s, { u"-id"_s, *panel, u"_NET_WM_DESKTOP"_s }).endsWith(u"= 4294967295"_s);
    }, 5s));
    EXPECT_EQ(x11Tool(u"xdotool"_s, { u"getactivewindow"_s }), workingWindow);

    // A click on the panel's background leaves the focus where it was.
    x11Tool(u"xdotool"_s, { u"mousemove"_s, u"--window"_s, *panel, u"4"_s, u"23"_s, u"click"_s, u"1"_s });
    runUntil([] { return false; }, 500ms);
    EXPECT_EQ(x11Tool(u"xdotool"_s, { u"getactivewindow"_s }), workingWindow);

    EXPECT_TRUE(application.terminate());
}

// The paused capture over the transcript of "Product feedback", as a screen reader finds it: the
// toolbar's title and its recording controls with the paused time. The
// window as the X server shows it is kept beside the view captures.
TEST(ApplicationLaunch, APausedPreviewShowsItsTranscriptToAScreenReader)
{
    if (AccessibilitySwitch::isOn() == false)
        AccessibilitySwitch::set(true);
    ApplicationProcess application(QStringLiteral(QUORVANTIS_APP),
                                   { u"--preview"_s, u"--preview-state"_s, u"recording-paused"_s });
    const std::optional<QString> window = application.waitForWindow(u"Quorvantis"_s);
    ASSERT_TRUE(window.has_value()) << application.standardError().constData();

    AccessibleTree tree;
    AccessibleNode shown;
    const auto transcriptShown = [&] {
        shown = waitFor(tree.application(qint32(application.pid()), 10s), 15s);
        const AccessibleNode *title = shown.findShowing(u"Recording title"_s);
        const AccessibleNode *controls = shown.findShowing(u"Recording controls"_s);
        // The title's tool tip reads as its description; the controls' as the time, in hours.
        return title && title->description == u"Product feedback"_s && controls
            && controls->description == u"99:59:59"_s;
    };
    EXPECT_TRUE(runUntil(transcriptShown, 15s)) << shown.outline();

    const QImage grab = QGuiApplication::primaryScreen()->grabWindow(window->toULongLong()).toImage();
    // The content below the toolbar.
    EXPECT_EQ(grab.width(), 1000);
    EXPECT_GT(grab.height(), 640);
    const QString folder = QStringLiteral(QUORVANTIS_UI_CHECKS "/app");
    QDir().mkpath(folder);
    EXPECT_TRUE(grab.save(folder + u"/recording-paused-grab.png"_s));
    EXPECT_TRUE(application.terminate());
}

// A build without update keys never updates itself: its General settings have no Updates group,
// and nothing of an updater is kept.
TEST(ApplicationLaunch, ABuildWithoutUpdateKeysShowsNoUpdatesAndKeepsNoUpdaterState)
{
    if (AccessibilitySwitch::isOn() == false)
        AccessibilitySwitch::set(true);
    ApplicationProcess application(QStringLiteral(QUORVANTIS_APP), { u"--preview-state"_s, u"settings"_s });
    const std::optional<QString> window = application.waitForWindow(u"Quorvantis"_s);
    ASSERT_TRUE(window.has_value()) << application.standardError().constData();

    AccessibleTree tree;
    AccessibleNode shown;
    const auto generalShown = [&] {
        shown = waitFor(tree.application(qint32(application.pid()), 10s), 15s);
        return shown.findShowing(u"Auto-paste"_s) != nullptr;
    };
    ASSERT_TRUE(runUntil(generalShown, 15s)) << shown.outline();
    EXPECT_EQ(shown.findShowing(u"Check for Updates\u2026"_s), nullptr) << shown.outline();
    EXPECT_EQ(shown.findShowing(u"Updates"_s), nullptr) << shown.outline();

    const QImage grab = QGuiApplication::primaryScreen()->grabWindow(window->toULongLong()).toImage();
    const QString folder = QStringLiteral(QUORVANTIS_UI_CHECKS "/app");
    QDir().mkpath(folder);
    EXPECT_TRUE(grab.save(folder + u"/settings-general-grab.png"_s));
    EXPECT_TRUE(application.terminate());
    EXPECT_FALSE(QFileInfo::exists(application.stateFile(u"updater.json"_s)));
}

TEST(ApplicationLaunch, ThePreviewOpensNoSocket)
{
    ApplicationProcess application(QStringLiteral(QUORVANTIS_APP), { u"--preview"_s });
    ASSERT_TRUE(application.waitForWindow(u"Quorvantis"_s).has_value()) << application.standardError().constData();
    EXPECT_FALSE(QFileInfo::exists(application.stateFile()));
    EXPECT_TRUE(application.terminate());
}

// "--help" and "--version" answer on the standard output and end at once, before anything starts:
// without a display, and without a state folder or a second launch's hand-over.
TEST(ApplicationLaunch, HelpAndVersionAnswerAndEndWithoutStarting)
{
    const struct {
        const char *flag;
        const char *says;
    } cases[] = { { "--help", "Usage: quorvantis-app" }, { "-h", "--preview-state NAME" }, { "--version", "Quorvantis " } };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.flag);
        QTemporaryDir data;
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(u"DISPLAY"_s);
        environment.remove(u"QT_QPA_PLATFORM"_s);
        environment.insert(u"XDG_DATA_HOME"_s, data.path());
        environment.insert(u"XDG_RUNTIME_DIR"_s, data.path());
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(QUORVANTIS_APP), { QString::fromLatin1(row.flag) });
        ASSERT_TRUE(process.waitForFinished(10000)) << "still running";
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
        const QByteArray output = process.readAllStandardOutput();
        EXPECT_TRUE(output.contains(row.says)) << output.constData();
        EXPECT_TRUE(process.readAllStandardError().isEmpty());
        EXPECT_TRUE(QDir(data.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot)) << "nothing was made";
    }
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
    // The state folder's lock was taken first, so that a launch without a display still hands its
    // URL to a running instance; nothing else is there.
    EXPECT_EQ(QDir(application.stateFile()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList { u"instance.lock"_s });
}

}
