// SPDX-License-Identifier: GPL-3.0-or-later
// The real executable's recording shortcut on the test desktop: the recorded combination is the
// application's while the preferences enable it, the focused window's while they do not, and no
// one's grab once the application has ended.
#include <QuorvantisPlatform/shortcuts/ShortcutStore.h>

#include <tests/support/ApplicationProcess.h>
#include <tests/support/ControlTestClient.h>
#include <tests/support/EventLoop.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/TestPeer.h>

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

// Xlib's macros last, after every header they would break.
#include <tests/support/X11TestKeys.h>

#include <X11/keysym.h>

using namespace Qt::StringLiterals;

namespace RecordingShortcutEndToEndTest {

// The answer of one control operation.
QJsonObject controlRequest(const QString &socket, const QString &operation, const QJsonObject &parameters = {})
{
    const QJsonObject request{{u"version"_s, 1}, {u"id"_s, u"shortcut"_s}, {u"operation"_s, operation},
        {u"parameters"_s, parameters}};
    return QJsonDocument::fromJson(
        waitFor(controlTestClient::exchange(socket, {QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n'}),
            std::chrono::seconds(10)))
        .object();
}

// Sets the preferences in `parameters` through the control socket; whether the application took them.
bool setShortcutPreferences(const QString &socket, const QJsonObject &parameters)
{
    const QJsonObject answer = controlRequest(socket, u"preferences.set"_s, parameters);
    const bool ok = answer.value(u"ok"_s).toBool();
    EXPECT_TRUE(ok) << QJsonDocument(answer).toJson().constData();
    return ok;
}

// The error the application shows, once it shows one (asked every 100 ms for 10 s).
QString shownError(const QString &socket)
{
    QString error;
    QElapsedTimer sinceAsked;
    runUntil(
        [&] {
            if (sinceAsked.isValid() && sinceAsked.elapsed() < 100)
                return false;
            sinceAsked.start();
            error = controlRequest(socket, u"status"_s).value(u"result"_s).toObject().value(u"error"_s).toString();
            return !error.isEmpty();
        },
        std::chrono::seconds(10));
    return error;
}

TEST(RecordingShortcutEndToEnd, TheRecordedKeyIsTheApplicationsOnlyWhileEnabledAndNoOnesAfterIt)
{
    // F5 recorded before the launch, in the state folder the application will use.
    TemporaryHome data;
    const QString state = QDir(data.path()).filePath(u"Quorvantis"_s);
    ASSERT_TRUE(ShortcutStore(QDir(state).filePath(u"shortcuts.json"_s))
                    .setCombination(u"com.tavro.quorvantis.app.toggleRecording"_s, KeyCombination{XK_F5, 0}));
    QProcessEnvironment environment;
    environment.insert(u"XDG_DATA_HOME"_s, data.path());
    ApplicationProcess application(QStringLiteral(QUORVANTIS_APP), {}, environment);
    ASSERT_TRUE(application.waitForWindow(u"Quorvantis"_s).has_value()) << application.standardError().constData();
    const QString socket = QDir(state).filePath(u"control/control.sock"_s);
    ASSERT_TRUE(setShortcutPreferences(socket, {{u"recordingShortcutEnabled"_s, true}}));

    X11TestKeys keys;
    ASSERT_TRUE(keys.isOpen());
    {
        TestPeer observer({u"keys"_s});
        ASSERT_TRUE(observer.waitUntilReady());
        // F6 follows F5 to the focused window, so that its lines show whether F5 got there first.
        keys.tap(XK_F5);
        keys.tap(XK_F6);
        EXPECT_EQ(observer.linesAfterReady(2), (QStringList{u"down F6"_s, u"up F6"_s}));
    }
    // With no account the press starts nothing: the application asks for a sign-in and brings its
    // main window forward, which takes the focus from the window above.
    EXPECT_EQ(shownError(socket),
        u"Sign in to start recording. Local is free and works offline after your first sign-in."_s);

    TestPeer observer({u"keys"_s});
    ASSERT_TRUE(observer.waitUntilReady());
    ASSERT_TRUE(setShortcutPreferences(socket, {{u"recordingShortcutEnabled"_s, false}}));
    keys.tap(XK_F5);
    EXPECT_EQ(observer.linesAfterReady(2), (QStringList{u"down F5"_s, u"up F5"_s}));

    ASSERT_TRUE(setShortcutPreferences(socket, {{u"recordingShortcutEnabled"_s, true}}));
    EXPECT_TRUE(application.terminate());
    TestPeer holder({u"grab"_s, u"F5"_s});
    EXPECT_TRUE(holder.waitUntilReady()) << "another client can grab F5 once the application has ended";
}
}
