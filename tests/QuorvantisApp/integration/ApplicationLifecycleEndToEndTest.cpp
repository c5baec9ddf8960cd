// SPDX-License-Identifier: GPL-3.0-or-later
// The real executable's life on the test desktop: quitting on SIGTERM, closing its window with and
// without a tray, a second launch, a self-check beside it, and its desktop entry as installed.
#include "TrayHost.h"

#include <tests/QuorvantisApp/integration/ApplicationControl.h>
#include <tests/support/AccessibilitySwitch.h>
#include <tests/support/AccessibleTree.h>
#include <tests/support/ApplicationProcess.h>
#include <tests/support/EventLoop.h>
#include <tests/support/PolledWait.h>
#include <tests/support/TemporaryHome.h>

#include <QuorvantisPlatform/linux/X11Display.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

#include <X11/Xlib.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace ApplicationLifecycleEndToEndTest {

const QString kEntry = u"com.tavro.quorvantis.app.desktop"_s;
const QString kSourceEntry = QStringLiteral(QUORVANTIS_SOURCE_DIR "/QuorvantisApp/desktop/") + kEntry;

// Asks the window manager to close `window` as its close button does (_NET_CLOSE_WINDOW).
void closeThroughWindowManager(const QString &window)
{
    const X11DisplayPointer display = openX11Display();
    ASSERT_TRUE(display);
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = Window(window.toULongLong());
    event.xclient.message_type = XInternAtom(display.get(), "_NET_CLOSE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2; // a pager's request, which the window manager honours at once
    XSendEvent(display.get(), DefaultRootWindow(display.get()), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display.get());
}

// The value of `key` in a desktop entry, as it is written.
QString entryValue(const QString &entry, const QString &key)
{
    QFile file(entry);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (line.startsWith(key + u'='))
            return line.mid(key.size() + 1);
    }
    return {};
}

// A program's standard output, or an empty text when it fails or does not end in time.
QString outputOf(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment = {})
{
    QProcess process;
    if (!environment.isEmpty())
        process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        process.kill();
        ADD_FAILURE() << program.toStdString() << " failed: " << process.readAllStandardError().constData();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

TEST(ApplicationLifecycle, SigtermEndsAnIdleApplicationAndRemovesItsSocket)
{
    ApplicationProcess application(QStringLiteral(QUORVANTIS_APP), {});
    ASSERT_TRUE(application.waitForWindow(u"Quorvantis"_s).has_value()) << application.standardError().constData();
    ASSERT_TRUE(QFileInfo::exists(application.stateFile(u"control/control.sock"_s)));
    EXPECT_TRUE(application.terminate());
    EXPECT_FALSE(QFileInfo::exists(application.stateFile(u"control/control.sock"_s)));
    QDirIterator sockets(application.runtimeDirectory(), { u"opened-urls.sock"_s }, QDir::AllEntries | QDir::System,
                         QDirIterator::Subdirectories);
    EXPECT_FALSE(sockets.hasNext()) << sockets.next().toStdString();
}

// An instance killed while it wrote its Library file left the temporary file behind; the next
// launch, holding the state folder, removes it before it reads the Library.
TEST(ApplicationLifecycle, ALaunchRemovesTheLibraryFilesTemporaryFileAKilledInstanceLeft)
{
    using namespace application_control;
    QString leftover;
    SignedInLocalApplication launched(u"hello from the tone"_s, {}, [&leftover](const QString &state) {
        const QString library = QDir(state).filePath(u"Local Library"_s);
        ASSERT_TRUE(QDir().mkpath(library));
        leftover = QDir(library).filePath(u"library.json.tmp-00c0ffee00c0ffee"_s);
        QFile empty(leftover);
        ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    });
    ASSERT_TRUE(QFileInfo::exists(leftover));
    ASSERT_TRUE(launched.started());
    EXPECT_FALSE(QFileInfo::exists(leftover));
    EXPECT_TRUE(launched.process().terminate());
}

// A quit while recording waits for the recording and its transcript: the compact recorder on
// screen and `status` say why meanwhile, while the capture goes on; once it is done, the
// application ends without being asked again.
TEST(ApplicationLifecycle, SigtermWhileRecordingWaitsForItAndThenQuitsUnasked)
{
    using namespace application_control;
    if (AccessibilitySwitch::isOn() == false)
        AccessibilitySwitch::set(true);
    AccessibleTree tree;
    // The main window gives way to the compact recorder as the capture starts.
    SignedInLocalApplication launched(u"hello from the tone"_s,
                                      [](ProductPreferences &preferences) { preferences.minimizeOnStart = true; });
    ASSERT_TRUE(launched.started());
    ApplicationProcess &application = launched.process();
    const QString &socket = launched.socket;

    EXPECT_TRUE(controlRequest(socket, u"recording.start"_s).value(u"ok"_s).toBool());
    ASSERT_EQ(phaseOnceItIs(socket, u"recording"_s, 10s), u"recording"_s) << application.standardError().constData();
    ASSERT_EQ(::kill(pid_t(application.pid()), SIGTERM), 0);
    const QString why = u"Finish recording and wait for current work to complete before updating or quitting."_s;
    // The reason shows in the compact recorder on screen; the tree is read until it does.
    const auto reasonShows = [&] {
        return waitFor(tree.application(qint32(application.pid()), 2s), 5s).findShowing(why) != nullptr;
    };
    EXPECT_TRUE(runUntilAskingEvery(100ms, reasonShows, 5s)) << application.standardError().constData();
    const auto statusError = [&] {
        return controlRequest(socket, u"status"_s).value(u"result"_s).toObject().value(u"error"_s).toString();
    };
    EXPECT_EQ(statusError(), why);
    EXPECT_EQ(application.waitForExit(1s), std::nullopt) << "a quit during a capture waits for it";
    EXPECT_EQ(phaseOnceItIs(socket, u"recording"_s, 1s), u"recording"_s);

    EXPECT_TRUE(controlRequest(socket, u"recording.stop"_s).value(u"ok"_s).toBool());
    EXPECT_EQ(application.waitForExit(30s), 0) << application.standardError().constData();
    // The recording it waited for is in the Library the next launch reads.
    const QJsonObject library = QJsonDocument::fromJson([&] {
        QFile file(QDir(launched.state).filePath(u"Local Library/library.json"_s));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }()).object();
    EXPECT_TRUE(QJsonDocument(library).toJson().contains("hello from the tone")) << QJsonDocument(library).toJson().constData();
}

TEST(ApplicationLifecycle, ClosingTheWindowWithoutATrayQuits)
{
    ASSERT_TRUE(TrayHost::awaitNoHost()) << "a tray host of an earlier test is still registered";
    ApplicationProcess application(QStringLiteral(QUORVANTIS_APP), {});
    const std::optional<QString> window = application.waitForWindow(u"Quorvantis"_s);
    ASSERT_TRUE(window.has_value()) << application.standardError().constData();
    closeThroughWindowManager(*window);
    EXPECT_EQ(application.waitForExit(), 0) << application.standardError().constData();
    EXPECT_FALSE(QFileInfo::exists(application.stateFile(u"control/control.sock"_s)));
}

// The tray item follows a tray host that starts after the application and ends before it: it
// comes with each host, and once the last one has gone, closing the window quits again.
TEST(ApplicationLifecycle, TheTrayItemComesAndGoesWithATrayStartedAfterTheApplication)
{
    ASSERT_TRUE(TrayHost::awaitNoHost()) << "a tray host of an earlier test is still registered";
    ApplicationProcess application(QStringLiteral(QUORVANTIS_APP), {});
    const std::optional<QString> window = application.waitForWindow(u"Quorvantis"_s);
    ASSERT_TRUE(window.has_value()) << application.standardError().constData();
    const auto one = [](const QList<TrayHost::Item> &items) { return items.size() == 1; };
    for (int host = 1; host <= 2; ++host) {
        SCOPED_TRACE(host);
        TrayHost tray;
        ASSERT_TRUE(tray.isReady());
        const QList<TrayHost::Item> items = tray.itemsOnce(one);
        ASSERT_EQ(items.size(), 1) << application.standardError().constData();
        EXPECT_EQ(items.front().toolTip, u"Quorvantis"_s);
    }
    closeThroughWindowManager(*window);
    EXPECT_EQ(application.waitForExit(), 0) << application.standardError().constData();
}

TEST(ApplicationLifecycle, WithATrayTheApplicationStaysAndASecondLaunchShowsItsWindow)
{
    TrayHost tray;
    ASSERT_TRUE(tray.isReady());
    ApplicationProcess application(QStringLiteral(QUORVANTIS_APP), {});
    const std::optional<QString> window = application.waitForWindow(u"Quorvantis"_s);
    ASSERT_TRUE(window.has_value()) << application.standardError().constData();

    // The class the desktop entry names for the window.
    const QString entryClass = entryValue(kSourceEntry, u"StartupWMClass"_s);
    EXPECT_TRUE(outputOf(u"xprop"_s, { u"-id"_s, *window, u"WM_CLASS"_s }).endsWith(u"\""_s + entryClass + u"\""_s));

    closeThroughWindowManager(*window);
    EXPECT_EQ(application.waitForExit(2s), std::nullopt) << "the tray keeps it running";

    ApplicationProcess second(QStringLiteral(QUORVANTIS_APP), {}, application.folders());
    EXPECT_EQ(second.waitForExit(), 0) << second.standardError().constData();
    EXPECT_TRUE(application.waitForWindow(u"Quorvantis"_s).has_value()) << "mapped again";

    // A self-check runs beside it, neither forwarding nor listening, and ends by itself.
    TemporaryHome images;
    ApplicationProcess checking(QStringLiteral(QUORVANTIS_APP), { u"--check-ui"_s, u"--output-dir"_s, images.path() },
                                application.folders());
    EXPECT_EQ(checking.waitForExit(60s), 0) << checking.standardError().constData();
    EXPECT_TRUE(application.terminate()) << "still running until asked";
}

TEST(ApplicationLifecycle, TheDesktopEntryIsValidAndNamesTheApplicationForItsScheme)
{
    EXPECT_EQ(outputOf(u"desktop-file-validate"_s, { kSourceEntry }).contains(u"error"_s), false);

    TemporaryHome prefix;
    outputOf(u"cmake"_s, { u"--install"_s, QStringLiteral(QUORVANTIS_BUILD_DIR), u"--prefix"_s, prefix.path() });
    outputOf(u"update-desktop-database"_s, { prefix.filePath(u"share/applications"_s) });
    for (const QString &installed : { u"bin/quorvantis-app"_s, u"libexec/quorvantis/quorvantis-sandbox-launcher"_s,
                                      u"libexec/quorvantis/quorvantis-media.so"_s, u"share/quorvantis"_s, u"share/applications/"_s + kEntry,
                                      u"share/icons/hicolor/scalable/apps/com.tavro.quorvantis.app.svg"_s })
        EXPECT_TRUE(QFileInfo::exists(prefix.filePath(installed))) << installed.toStdString();

    // A desktop where what is installed alone decides: no mimeapps.list names a handler, neither
    // the user's nor the test desktop's.
    TemporaryHome dataHome;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_CONFIG_HOME"_s, dataHome.filePath(u"config"_s));
    environment.insert(u"XDG_CONFIG_DIRS"_s, dataHome.filePath(u"config"_s));
    environment.insert(u"XDG_DATA_HOME"_s, dataHome.path());
    environment.insert(u"XDG_DATA_DIRS"_s, prefix.filePath(u"share"_s));
    const QStringList query { u"query"_s, u"default"_s, u"x-scheme-handler/com.quorvantis.app"_s };
    EXPECT_EQ(outputOf(u"xdg-mime"_s, query, environment), kEntry);

    // The user's entry of `make run`, for the build tree's executable, in the user's folder.
    environment.insert(u"XDG_DATA_DIRS"_s, dataHome.filePath(u"nothing"_s));
    outputOf(QStringLiteral(QUORVANTIS_SOURCE_DIR "/scripts/install-user-entry"), { QStringLiteral(QUORVANTIS_APP) }, environment);
    EXPECT_EQ(outputOf(u"xdg-mime"_s, query, environment), kEntry);
    const QString userEntry = dataHome.filePath(u"applications/"_s + kEntry);
    // A path without a space or another reserved character unquoted, as xdg-open's generic road
    // takes it.
    EXPECT_EQ(entryValue(userEntry, u"Exec"_s), QFileInfo(QStringLiteral(QUORVANTIS_APP)).canonicalFilePath() + u" %u"_s);
    EXPECT_EQ(outputOf(u"desktop-file-validate"_s, { userEntry }).contains(u"error"_s), false);
}

}
