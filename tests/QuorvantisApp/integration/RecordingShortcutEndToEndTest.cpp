// SPDX-License-Identifier: GPL-3.0-or-later
// The real executable's recording shortcut on the test desktop: the recorded combination is the
// application's while the preferences enable it, the focused window's while they do not, and no
// one's grab once the application has ended; a recording it starts is transcribed and pasted into
// the window in front; set up and tested in its settings as a screen reader's user does.
#include <QuorvantisPlatform/shortcuts/ShortcutStore.h>

#include <tests/QuorvantisApp/integration/ShortcutApplication.h>
#include <tests/support/AccessibilitySwitch.h>
#include <tests/QuorvantisApp/integration/AccessibleApplication.h>
#include <tests/support/ApplicationProcess.h>
#include <tests/support/EventLoop.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/TestPeer.h>

#include <QDir>
#include <QJsonArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

// Xlib's macros last, after every header they would break.
#include <tests/support/X11TestKeys.h>

#include <X11/keysym.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace RecordingShortcutEndToEndTest {

using namespace application_control;

// The error the application shows, once it shows one.
QString shownError(const QString &socket)
{
    const auto hasError = [](const QJsonObject &status) { return !status.value(u"error"_s).toString().isEmpty(); };
    return resultOnceIt(socket, u"status"_s, hasError, std::chrono::seconds(10)).value(u"error"_s).toString();
}

// The whole road from the key: F5 starts a capture of the sound server's tone, F5 again ends it,
// the recognizer stand-in transcribes it and the application pastes the text into the window in
// front, which sees the paste's keys and never F5.
TEST(RecordingShortcutEndToEnd, ARecordingTheKeyStartsIsTranscribedAndPastedIntoTheWindowInFront)
{
    SignedInLocalApplication launched(
        u"hello from the tone"_s,
        [](ProductPreferences &preferences) {
            preferences.autoPaste = true;
            preferences.recordingShortcutEnabled = true;
        },
        [](const QString &state) { ASSERT_TRUE(recordF5AsTheRecordingShortcut(state)); });
    ASSERT_TRUE(launched.started());
    ApplicationProcess &application = launched.process();
    const QString &socket = launched.socket;

    X11TestKeys keys;
    ASSERT_TRUE(keys.isOpen());
    TestPeer observer({u"keys"_s});
    ASSERT_TRUE(observer.waitUntilReady());
    keys.tap(XK_F5);
    ASSERT_EQ(phaseOnceItIs(socket, u"recording"_s, 10s), u"recording"_s) << application.standardError().constData();
    runUntil([] { return false; }, 1s); // a second of the tone
    keys.tap(XK_F5);
    EXPECT_EQ(phaseOnceItIs(socket, u"ready"_s, 30s), u"ready"_s) << application.standardError().constData();

    const QJsonObject newest = newestRecordingOnceFinal(socket, 10s);
    EXPECT_TRUE(QJsonDocument(newest).toJson().contains("hello from the tone")) << QJsonDocument(newest).toJson().constData();
    const QJsonObject pasted =
        controlRequest(socket, u"pasteHistory.list"_s, {{u"includeText"_s, true}}).value(u"result"_s).toObject();
    EXPECT_TRUE(QJsonDocument(pasted).toJson().contains("hello from the tone")) << QJsonDocument(pasted).toJson().constData();
    const QStringList seen = observer.linesAfterReady(2);
    EXPECT_TRUE(seen.contains(u"down v"_s)) << seen.join(u", "_s).toStdString();
    EXPECT_FALSE(seen.contains(u"down F5"_s)) << seen.join(u", "_s).toStdString();
    EXPECT_TRUE(application.terminate());
}

// The tap key chosen over the control socket: a tap of Right Ctrl starts a recording and a second
// one stops it; Right Ctrl held over another key is a chord and starts nothing.
TEST(RecordingShortcutEndToEnd, ATapOfTheTapKeyStartsAndStopsARecordingAndAChordDoesNot)
{
    SignedInLocalApplication launched(u"hello from the tap"_s,
                                      [](ProductPreferences &preferences) { preferences.recordingShortcutEnabled = true; });
    ASSERT_TRUE(launched.started());
    ApplicationProcess &application = launched.process();
    const QString &socket = launched.socket;
    ASSERT_TRUE(setPreferencesOver(socket, {{u"recordingShortcutTrigger"_s, u"functionKey"_s}}));

    X11TestKeys keys;
    ASSERT_TRUE(keys.isOpen());
    // The tap source is installed on the main loop's next turns after the change.
    runUntil([] { return false; }, 500ms);
    keys.tap(XK_Control_R);
    ASSERT_EQ(phaseOnceItIs(socket, u"recording"_s, 10s), u"recording"_s) << application.standardError().constData();
    runUntil([] { return false; }, 1s); // a second of the tone
    keys.tap(XK_Control_R);
    ASSERT_EQ(phaseOnceItIs(socket, u"ready"_s, 30s), u"ready"_s) << application.standardError().constData();
    const QJsonArray items =
        controlRequest(socket, u"recordings.list"_s, {}).value(u"result"_s).toObject().value(u"items"_s).toArray();
    EXPECT_EQ(items.size(), 1);

    keys.press(XK_Control_R);
    keys.tap(XK_a);
    keys.release(XK_Control_R);
    EXPECT_EQ(phaseOnceItIs(socket, u"recording"_s, 2s), u"ready"_s) << "a chord started a recording";
    EXPECT_TRUE(application.terminate());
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
    ASSERT_TRUE(setPreferencesOver(socket, {{u"recordingShortcutEnabled"_s, true}}));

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
    ASSERT_TRUE(setPreferencesOver(socket, {{u"recordingShortcutEnabled"_s, false}}));
    keys.tap(XK_F5);
    EXPECT_EQ(observer.linesAfterReady(2), (QStringList{u"down F5"_s, u"up F5"_s}));

    ASSERT_TRUE(setPreferencesOver(socket, {{u"recordingShortcutEnabled"_s, true}}));
    EXPECT_TRUE(application.terminate());
    TestPeer holder({u"grab"_s, u"F5"_s});
    EXPECT_TRUE(holder.waitUntilReady()) << "another client can grab F5 once the application has ended";
}

// Over the accessibility bus: the shortcut switched on in the Keyboard shortcuts pane, F5 taken
// with "Use F5", and the test sheet answering a real F5 press without a recording starting.
TEST(RecordingShortcutEndToEnd, TheSettingsSetUpF5AndTheTestSheetHearsIt)
{
    if (AccessibilitySwitch::isOn() == false)
        AccessibilitySwitch::set(true);
    ApplicationProcess application(QStringLiteral(QUORVANTIS_APP), {});
    ASSERT_TRUE(application.waitForWindow(u"Quorvantis"_s).has_value()) << application.standardError().constData();
    AccessibleApplication accessible(application.pid());
    const auto showing = [&](const QString &name) { return accessible.showing(name); };
    const auto press = [&](const QString &name, const QString &role = {}) { return accessible.press(name, role); };
    // The text of the label named `name`, once it reads `text`.
    const auto reads = [&](const QString &name, const QString &text) {
        const bool read = runUntil(
            [&] {
                const AccessibleNode *label = showing(name);
                return label && label->description == text;
            },
            15s);
        return read ? testing::AssertionSuccess() : testing::AssertionFailure() << accessible.shown().outline();
    };

    ASSERT_TRUE(press(u"Profile and settings, Sign in, Free local mode"_s));
    ASSERT_TRUE(press(u"Keyboard shortcuts"_s));
    ASSERT_TRUE(press(u"Enable recording shortcut"_s, u"check box"_s));
    ASSERT_TRUE(press(u"Use F5 recording shortcut"_s));
    ASSERT_TRUE(reads(u"Recording shortcut status"_s, u"Configured — test shortcut"_s));

    ASSERT_TRUE(press(u"Test shortcut"_s));
    ASSERT_TRUE(reads(u"Shortcut test result"_s, u"Press and release your shortcut once."_s));
    X11TestKeys keys;
    ASSERT_TRUE(keys.isOpen());
    keys.tap(XK_F5);
    EXPECT_TRUE(reads(u"Shortcut test result"_s,
        u"Shortcut detected. Choose Done, then tap it once to start recording and again to stop."_s));
    const QString socket = application.stateFile(u"control/control.sock"_s);
    const QJsonObject status = controlRequest(socket, u"status"_s).value(u"result"_s).toObject();
    EXPECT_EQ(status.value(u"phase"_s).toString(), u"ready"_s) << "the test takes the press";
    EXPECT_EQ(status.value(u"error"_s).toString(), QString()) << "nothing was asked to record";
    ASSERT_TRUE(press(u"Done"_s));
    EXPECT_TRUE(runUntil([&] { return showing(u"Recording shortcut status"_s) && !accessible.shown().findShowing(u"Shortcut test result"_s); }, 15s));

    QFile preferences(application.stateFile(u"preferences.json"_s));
    ASSERT_TRUE(preferences.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QJsonDocument::fromJson(preferences.readAll()).object().value(u"recordingShortcutEnabled"_s).toBool());
    EXPECT_EQ(ShortcutStore(application.stateFile(u"shortcuts.json"_s)).combination(u"com.tavro.quorvantis.app.toggleRecording"_s),
        (KeyCombination{XK_F5, 0}));
    EXPECT_TRUE(application.terminate());
}

// Over the accessibility bus: the tap key's status in the Keyboard shortcuts pane follows the
// desktop's accessibility support as it is switched off and on while the application runs, with
// no key pressed and the window never left.
TEST(RecordingShortcutEndToEnd, TheTapKeysStatusFollowsTheAccessibilitySupport)
{
    if (AccessibilitySwitch::isOn() == false)
        AccessibilitySwitch::set(true);
    // The pane is read over the bus while the support is off, too.
    QProcessEnvironment environment;
    environment.insert(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_s, u"1"_s);
    ApplicationProcess application(QStringLiteral(QUORVANTIS_APP), {}, environment);
    ASSERT_TRUE(application.waitForWindow(u"Quorvantis"_s).has_value()) << application.standardError().constData();
    const QString socket = application.stateFile(u"control/control.sock"_s);
    ASSERT_TRUE(setPreferencesOver(
        socket, {{u"recordingShortcutEnabled"_s, true}, {u"recordingShortcutTrigger"_s, u"functionKey"_s}}));
    AccessibleApplication accessible(application.pid());
    // The status and the explanation once they read so.
    const auto reads = [&](const QString &status, const QString &explanation) {
        const bool read = runUntil(
            [&] {
                const AccessibleNode *label = accessible.showing(u"Recording shortcut status"_s);
                return label && label->description == status && accessible.shown().findShowing(explanation);
            },
            15s);
        return read ? testing::AssertionSuccess() : testing::AssertionFailure() << accessible.shown().outline();
    };

    ASSERT_TRUE(accessible.press(u"Profile and settings, Sign in, Free local mode"_s));
    ASSERT_TRUE(accessible.press(u"Keyboard shortcuts"_s));
    ASSERT_TRUE(reads(u"Ready"_s, u"Tap once to start. Tap again to stop."_s));
    // Whatever happens, the tests after this one find the support on.
    const std::shared_ptr<void> backOn(nullptr, [](void *) { AccessibilitySwitch::set(true); });
    AccessibilitySwitch::set(false);
    EXPECT_TRUE(reads(u"Accessibility access needed"_s, u"Turn on your desktop's accessibility support, then return here."_s));
    EXPECT_TRUE(accessible.showing(u"Open shortcut Accessibility settings"_s));
    AccessibilitySwitch::set(true);
    EXPECT_TRUE(reads(u"Ready"_s, u"Tap once to start. Tap again to stop."_s));
    EXPECT_TRUE(application.terminate());
}
}
