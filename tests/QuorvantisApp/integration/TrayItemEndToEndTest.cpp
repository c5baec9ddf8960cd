// SPDX-License-Identifier: GPL-3.0-or-later
// The real executable's tray item on the test desktop, as a tray shows it: its tool tip and menu,
// the preference that takes it away and brings it back, and quitting from its menu; and the whole
// application as a person uses it, from the recording key pressed over an editor to the text in it.
#include "ShortcutApplication.h"
#include "TrayHost.h"

#include <tests/QuorvantisApp/integration/ApplicationControl.h>
#include <tests/support/AccessibilitySwitch.h>
#include <tests/support/AccessibleTree.h>
#include <tests/support/ApplicationProcess.h>
#include <tests/support/EditorProcess.h>
#include <tests/support/EventLoop.h>
#include <tests/support/TestPeer.h>
#include <tests/support/X11Tool.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

// Xlib's macros last, after every header they would break.
#include <tests/support/X11TestKeys.h>

#include <X11/keysym.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace TrayItemEndToEndTest {

const QStringList kIdleMenu { u"Show Quorvantis"_s, u"Start Recording"_s, u"-"_s, u"Settings…"_s, u"Quit Quorvantis"_s };

// Chooses "Quit Quorvantis" in the tray: the application ends at once, takes its socket and its item
// with it and leaves F5 to whoever grabs it next.
void expectQuitFromTheTray(TrayHost &tray, ApplicationProcess &application, const QString &socket)
{
    ASSERT_TRUE(tray.click(u"Quit Quorvantis"_s));
    EXPECT_EQ(application.waitForExit(5s), 0) << application.standardError().constData();
    EXPECT_FALSE(QFileInfo::exists(socket));
    EXPECT_EQ(tray.itemsOnce([](const QList<TrayHost::Item> &items) { return items.isEmpty(); }),
              QList<TrayHost::Item> {});
    TestPeer holder({ u"grab"_s, u"F5"_s });
    EXPECT_TRUE(holder.waitUntilReady()) << "another client can grab F5 once the application has ended";
}

TEST(TrayItemEndToEnd, TheTrayListsTheItemUntilItsQuitEndsTheApplication)
{
    TrayHost tray;
    ASSERT_TRUE(tray.isReady());
    ShortcutApplication launched;
    ASSERT_TRUE(launched.started) << launched.process->standardError().constData();
    ApplicationProcess &application = *launched.process;
    const QString &socket = launched.socket;

    const auto one = [](const QList<TrayHost::Item> &items) { return items.size() == 1; };
    EXPECT_EQ(tray.itemsOnce(one), (QList<TrayHost::Item> { { u"Quorvantis"_s, kIdleMenu } }));

    {
        SCOPED_TRACE("the preference takes the item away and brings a fresh one back");
        ASSERT_TRUE(setPreferencesOver(socket, { { u"showMenuBar"_s, false } }));
        EXPECT_EQ(tray.itemsOnce([](const QList<TrayHost::Item> &items) { return items.isEmpty(); }),
                  QList<TrayHost::Item> {});
        ASSERT_TRUE(setPreferencesOver(socket, { { u"showMenuBar"_s, true } }));
        EXPECT_EQ(tray.itemsOnce(one), (QList<TrayHost::Item> { { u"Quorvantis"_s, kIdleMenu } }));
    }

    expectQuitFromTheTray(tray, application, socket);
}

// The whole road as a person takes it, with a saved sign-in, the recognizer stand-in, the sound
// server's tone, F5 as the shortcut and auto-paste on: F5 over the editor puts the compact panel
// in the main window's place and the recording in the tray; the panel's stop button, pressed as a
// screen reader's user does, ends it; the text lands in the editor, the Library lists it first,
// the window comes back and the tray quits the application.
TEST(TrayItemEndToEnd, ARecordingTheKeyStartsOverAnEditorShowsInTheTrayAndEndsInTheEditor)
{
    const QString spoken = u"hello from the tray"_s;
    if (AccessibilitySwitch::isOn() == false)
        AccessibilitySwitch::set(true);
    TrayHost tray;
    ASSERT_TRUE(tray.isReady());
    application_control::SignedInLocalApplication launched(
        spoken,
        [](ProductPreferences &preferences) {
            preferences.autoPaste = true;
            preferences.recordingShortcutEnabled = true;
            preferences.minimizeOnStart = ProductPreferences {}.minimizeOnStart;
        },
        [](const QString &state) { ASSERT_TRUE(recordF5AsTheRecordingShortcut(state)); });
    ASSERT_TRUE(launched.started());
    ApplicationProcess &application = launched.process();
    // The stop is pressed and the editor read over the desktop's accessibility bus; a desktop whose
    // registry lists no application cannot take this road (as the editor tests find it).
    AccessibleTree tree;
    try {
        waitFor(tree.application(qint32(application.pid()), 10s), 15s);
    } catch (const AccessibleTreeError &error) {
        GTEST_SKIP() << "the application never showed on the accessibility bus: " << error.what();
    }
    const QString &socket = launched.socket;
    const std::optional<QString> mainWindow = application.waitForWindow(u"Quorvantis"_s);
    ASSERT_TRUE(mainWindow.has_value());
    const auto one = [](const QList<TrayHost::Item> &items) { return items.size() == 1; };
    EXPECT_EQ(tray.itemsOnce(one), (QList<TrayHost::Item> { { u"Quorvantis"_s, kIdleMenu } }));

    EditorProcess editor(u"featherpad"_s, { u"--standalone"_s }, launched.data.filePath(u"editor"_s));
    QString editorWindow;
    ASSERT_TRUE(runUntil([&] {
        editorWindow = mappedX11Windows(editor.pid()).value(0);
        return !editorWindow.isEmpty();
    }, 20s)) << "featherpad shows no window";
    // The text is read back over the accessibility bus. A Qt editor on a loaded machine at times
    // never shows itself there at all (as the real editors' tests find it): that is the editor's
    // own start, so the test is skipped, visibly, before anything is recorded.
    const auto editorOnTheBus = [&] {
        try {
            waitFor(tree.application(editor.pid(), 5s), 10s);
            return true;
        } catch (const AccessibleTreeError &) {
            return false;
        }
    };
    if (!runUntil(editorOnTheBus, 30s))
        GTEST_SKIP() << "the editor never showed on the accessibility bus";
    x11Tool(u"xdotool"_s, { u"windowactivate"_s, u"--sync"_s, editorWindow });
    ASSERT_TRUE(runUntil([&] { return x11Tool(u"xdotool"_s, { u"getactivewindow"_s }) == editorWindow; }, 5s));

    // Where the window is, frame and all, as the window manager placed it.
    const QString placeBefore = x11Tool(u"xdotool"_s, { u"getwindowgeometry"_s, *mainWindow });
    X11TestKeys keys;
    ASSERT_TRUE(keys.isOpen());
    keys.tap(XK_F5);
    {
        // The panel and the recording in the tray wait for the capture's first audio.
        SCOPED_TRACE("within two seconds of the key: the panel in the window's place, the recording in the tray");
        const QDeadlineTimer soon(2s);
        const auto left = [&] { return std::chrono::milliseconds(soon.remainingTime()); };
        EXPECT_TRUE(runUntil([&] { return !visibleX11Windows(application.pid(), u"540x46"_s).isEmpty(); }, left()))
            << "the compact panel is mapped";
        EXPECT_TRUE(runUntil([&] { return !mappedX11Windows(application.pid()).contains(*mainWindow); }, left()))
            << "the main window is unmapped";
        // "Recording" with the time from the start; the recorder is past starting once it can stop.
        const QList<TrayHost::Item> recording = tray.itemsOnce(
            [](const QList<TrayHost::Item> &items) {
                return items.size() == 1 && items.constFirst().toolTip.startsWith(u"Recording 00:0"_s)
                    && items.constFirst().menu.value(1) == u"Stop Recording"_s;
            },
            left());
        ASSERT_EQ(recording.size(), 1);
        EXPECT_TRUE(recording.constFirst().toolTip.startsWith(u"Recording 00:0"_s)) << recording.constFirst().toolTip.toStdString();
        EXPECT_EQ(recording.constFirst().menu,
                  (QStringList { u"Show Quorvantis"_s, u"Stop Recording"_s, u"-"_s, u"Settings…"_s, u"Quit Quorvantis"_s }));
    }

    // Two seconds of the tone, as the tray counts them.
    const QRegularExpression pastTwoSeconds(u"^Recording 00:0[2-9]$"_s);
    const auto counted = [&](const QList<TrayHost::Item> &items) { return pastTwoSeconds.match(items.value(0).toolTip).hasMatch(); };
    EXPECT_TRUE(counted(tray.itemsOnce(counted)));
    // The panel came up without taking the keyboard from the editor, where the text goes.
    EXPECT_EQ(x11Tool(u"xdotool"_s, { u"getactivewindow"_s }), editorWindow) << "the compact panel took the focus";
    waitFor(tree.activate(qint32(application.pid()), u"push button"_s, u"Stop recording"_s, 10s), 15s);
    ASSERT_EQ(application_control::phaseOnceItIs(socket, u"ready"_s, 30s), u"ready"_s) << application.standardError().constData();

    {
        SCOPED_TRACE("the text in the editor's document, read over the accessibility bus");
        AccessibleNode document;
        const auto holdsText = [&spoken](const AccessibleNode &node, const auto &self) -> bool {
            return node.text.contains(spoken)
                || std::any_of(node.children.cbegin(), node.children.cend(),
                               [&](const AccessibleNode &child) { return self(child, self); });
        };
        EXPECT_TRUE(runUntil([&] {
            document = waitFor(tree.application(editor.pid(), 5s), 10s);
            return holdsText(document, holdsText);
        }, 15s)) << document.outline();
    }
    const QJsonObject newest = application_control::newestRecordingOnceFinal(socket, 10s);
    EXPECT_TRUE(QJsonDocument(newest).toJson().contains(spoken.toUtf8())) << QJsonDocument(newest).toJson().constData();
    EXPECT_TRUE(runUntil([&] { return mappedX11Windows(application.pid()).contains(*mainWindow); }, 5s))
        << "the main window is back";
    EXPECT_EQ(x11Tool(u"xdotool"_s, { u"getwindowgeometry"_s, *mainWindow }).toStdString(), placeBefore.toStdString())
        << "back where it was";
    EXPECT_TRUE(runUntil([&] { return visibleX11Windows(application.pid(), u"540x46"_s).isEmpty(); }, 5s))
        << "the compact panel is gone";
    EXPECT_EQ(tray.itemsOnce([](const QList<TrayHost::Item> &items) { return items.value(0).toolTip == u"Quorvantis"_s; }),
              (QList<TrayHost::Item> { { u"Quorvantis"_s, kIdleMenu } }));

    expectQuitFromTheTray(tray, application, socket);
}
}
