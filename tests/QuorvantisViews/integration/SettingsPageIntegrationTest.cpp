// SPDX-License-Identifier: GPL-3.0-or-later
// The settings page in the view host on the real X display and accessibility bus: the General pane
// walked by XTest keys with every switch and picker read by its row's name, the pane closed to the
// keyboard while a capture runs, and "Theme" set to "Dark" by keyboard repainting the window.
#include "../DeterministicViewFixture.h"

#include <tests/support/AccessibleTree.h>
#include <tests/support/EventLoop.h>
#include <tests/support/ViewHostProcess.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

// Xlib's macros last, after every header they would break.
#include <tests/support/X11ActiveWindow.h>
#include <tests/support/X11TestKeys.h>

#include <X11/keysym.h>

namespace SettingsPageIntegrationTest {
using namespace std::chrono_literals;

const QString kSettingsPageHost = QStringLiteral(QUORVANTIS_VIEW_HOST);

ViewHostOptions settingsHost(const QString &scenario)
{
    return { .view = QStringLiteral("settings"), .scenario = scenario, .size = { 780, 640 } };
}

using SettingsPageIntegration = DeterministicViewFixture;

TEST_F(SettingsPageIntegration, TheGeneralPaneIsWalkedByTabAndReadByItsRowNames)
{
    AccessibleTree tree;
    ViewHostProcess host(kSettingsPageHost, settingsHost(QStringLiteral("settings")));
    ASSERT_TRUE(host.isReady());
    const AccessibleNode application = waitFor(tree.application(host.pid(), 10s), 15s);
    const QStringList switches { QStringLiteral("Minimize when recording starts"), QStringLiteral("Show in menu bar"),
                                 QStringLiteral("Auto-paste"), QStringLiteral("Launch at login"),
                                 QStringLiteral("Play completion sound"), QStringLiteral("Retain pasted text") };
    for (const QString &name : switches)
        EXPECT_NE(application.find(QStringLiteral("check box"), name), nullptr) << name.toStdString() << " in\n" << application.outline();
    EXPECT_NE(application.find(QStringLiteral("combo box"), QStringLiteral("Keep history for")), nullptr);

    X11TestKeys hands;
    ASSERT_TRUE(hands.isOpen());
    // The window comes up on the first switch; Tab goes down the pane in reading order.
    waitFor(tree.nextFocus(host.pid(), switches.first(), 5s), 10s);
    for (const QString &name : switches.mid(1) + QStringList { QStringLiteral("Keep history for") }) {
        SCOPED_TRACE(name.toStdString());
        hands.tap(XK_Tab);
        waitFor(tree.nextFocus(host.pid(), name, 5s), 10s);
    }
}

TEST_F(SettingsPageIntegration, WhileACaptureRunsNoControlOfThePaneIsEnabled)
{
    AccessibleTree tree;
    ViewHostProcess host(kSettingsPageHost, settingsHost(QStringLiteral("recording")));
    ASSERT_TRUE(host.isReady());
    const AccessibleNode application = waitFor(tree.application(host.pid(), 10s), 15s);
    EXPECT_NE(application.findShowing(QStringLiteral("Finish recording to change settings.")), nullptr) << application.outline();
    const AccessibleNode *minimize = application.find(QStringLiteral("check box"), QStringLiteral("Minimize when recording starts"));
    ASSERT_NE(minimize, nullptr) << application.outline();
    // Qt reads "focusable" from the focus policy alone; that no disabled control takes the focus is
    // the page's unit test.
    EXPECT_FALSE(minimize->has(QStringLiteral("enabled")));
    const AccessibleNode *retention = application.find(QStringLiteral("combo box"), QStringLiteral("Keep history for"));
    ASSERT_NE(retention, nullptr);
    EXPECT_FALSE(retention->has(QStringLiteral("enabled")));
}

// The mean lightness of the window's middle.
double middleLightness(WId window)
{
    const QImage grab = QGuiApplication::primaryScreen()->grabWindow(window).toImage();
    double sum = 0;
    int count = 0;
    for (int y = grab.height() / 2 - 20; y < grab.height() / 2 + 20; ++y) {
        for (int x = grab.width() / 2 - 20; x < grab.width() / 2 + 20; ++x) {
            sum += grab.pixelColor(x, y).lightnessF();
            ++count;
        }
    }
    return count ? sum / count : -1;
}

TEST_F(SettingsPageIntegration, ChoosingDarkByKeyboardRepaintsTheWindowDark)
{
    AccessibleTree tree;
    ViewHostProcess host(kSettingsPageHost, settingsHost(QStringLiteral("settings-appearance")));
    ASSERT_TRUE(host.isReady());
    const WId window = activeX11Window();
    ASSERT_NE(window, WId(0));
    EXPECT_GT(middleLightness(window), 0.8) << "light before";

    X11TestKeys hands;
    ASSERT_TRUE(hands.isOpen());
    waitFor(tree.nextFocus(host.pid(), QStringLiteral("Theme"), 5s), 10s);
    // The list opens on "System"; two below, past "Light", is "Dark".
    hands.choosePickerEntry(2);
    ASSERT_TRUE(host.waitForPreference(QStringLiteral("appearance"), QStringLiteral("dark"), 10s));
    EXPECT_TRUE(runUntil([&] { return middleLightness(window) < 0.3; }, 5s)) << middleLightness(window);
}
}
