// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's content in the view host, on the real X display and accessibility bus of
// scripts/ci-services: its controls found by name over AT-SPI as a screen reader finds them, every
// page and settings pane reached by XTest keys alone with the focus read from focus events, and the
// window grabbed from the X server compared with the offscreen capture.
#include "../DeterministicViewFixture.h"

#include <QuorvantisViews/window/ProductRootView.h>

#include <tests/support/AccessibleTree.h>
#include <tests/support/EventLoop.h>
#include <tests/support/ViewHostProcess.h>
#include <tests/support/views/ReferenceImages.h>
#include <tests/support/views/SessionScenario.h>
#include <tests/support/views/ViewCapture.h>

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

// Xlib's macros last, after every header they would break.
#include <tests/support/X11ActiveWindow.h>
#include <tests/support/X11TestKeys.h>

#include <X11/keysym.h>

namespace {
using namespace std::chrono_literals;

const QString kRootViewHost = QStringLiteral(QUORVANTIS_VIEW_HOST);
const QSize kRootHostSize { 1000, 640 };

ViewHostOptions rootHost(const QString &scenario)
{
    return { .view = QStringLiteral("root"), .scenario = scenario, .size = kRootHostSize };
}

// The host's published values once `reached` holds for them; none when the host stopped answering.
std::optional<QJsonObject> rootHostState(ViewHostProcess &host, const std::function<bool(const QJsonObject &)> &reached)
{
    std::optional<QJsonObject> state;
    runUntil([&] {
        state = host.state();
        return !state || reached(*state);
    });
    return state;
}

bool showsPage(ViewHostProcess &host, const QString &page)
{
    const std::optional<QJsonObject> state =
        rootHostState(host, [&](const QJsonObject &values) { return values.value(QStringLiteral("page")) == page; });
    return state && state->value(QStringLiteral("page")) == page;
}

using RootViewIntegration = DeterministicViewFixture;

TEST_F(RootViewIntegration, AScreenReaderFindsTheSidebarTheRecorderAnErrorAndTheToast)
{
    AccessibleTree tree;
    ViewHostProcess host(kRootViewHost, rootHost(QStringLiteral("copied")));
    ASSERT_TRUE(host.isReady());
    const AccessibleNode application = waitFor(tree.application(host.pid(), 10s), 15s);
    for (const char *name : { "New recording", "Library", "Paste history", "Profile and settings, Avery Quinn", "Start recording" })
        EXPECT_NE(application.find(QStringLiteral("push button"), QString::fromLatin1(name)), nullptr)
            << name << " in\n" << application.outline();
    const AccessibleNode *toast = application.findNamed(QStringLiteral("Copied to clipboard"));
    ASSERT_NE(toast, nullptr) << application.outline();
    EXPECT_FALSE(toast->has(QStringLiteral("focusable")));

    ASSERT_TRUE(host.setErrorMessage(QStringLiteral("Upload failed. The service did not answer.")));
    waitFor(tree.nextShown(host.pid(), QStringLiteral("Error: Upload failed."), 5s), 10s);
    const AccessibleNode withError = waitFor(tree.application(host.pid(), 10s), 15s);
    const AccessibleNode *banner = withError.findNamed(QStringLiteral("Error: Upload failed."));
    ASSERT_NE(banner, nullptr) << withError.outline();
    EXPECT_EQ(banner->role, QStringLiteral("panel"));
}

TEST_F(RootViewIntegration, TheMeterReadsItsLevelWhileRecording)
{
    AccessibleTree tree;
    ViewHostProcess host(kRootViewHost, rootHost(QStringLiteral("recording")));
    ASSERT_TRUE(host.isReady());
    const AccessibleNode application = waitFor(tree.application(host.pid(), 10s), 15s);
    const AccessibleNode *meter = application.findNamed(QStringLiteral("Microphone level"));
    ASSERT_NE(meter, nullptr) << application.outline();
    EXPECT_FALSE(meter->value.isEmpty());
    EXPECT_TRUE(meter->description.endsWith(QStringLiteral(" percent"))) << meter->description.toStdString();
    EXPECT_NE(application.find(QStringLiteral("push button"), QStringLiteral("Stop recording")), nullptr);
}

// The focus moves to `names` in turn, one key each.
void rootFocusThrough(AccessibleTree &tree, X11TestKeys &hands, qint32 pid, unsigned long keysym, const QStringList &names)
{
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        if (keysym == XK_ISO_Left_Tab) {
            hands.press(XK_Shift_L);
            hands.tap(XK_Tab);
            hands.release(XK_Shift_L);
        } else {
            hands.tap(keysym);
        }
        waitFor(tree.nextFocus(pid, name, 5s), 10s);
    }
}

TEST_F(RootViewIntegration, KeysAloneReachEveryPageAndPane)
{
    AccessibleTree tree;
    X11TestKeys hands;
    ASSERT_TRUE(hands.isOpen());
    ViewHostProcess host(kRootViewHost, rootHost(QStringLiteral("library")));
    ASSERT_TRUE(host.isReady());
    const qint32 pid = host.pid();
    const QStringList recentRowsUp { QStringLiteral("Open Release checklist"), QStringLiteral("Open Interview follow-up"),
                                     QStringLiteral("Open Weekly summary"), QStringLiteral("Open Bug report"),
                                     QStringLiteral("Open Ideas for the offsite") };
    waitFor(tree.nextFocus(pid, QStringLiteral("New recording"), 5s), 10s);

    // The Library row: the keyboard goes on to the page's first recording, and back from there
    // through the page's header.
    rootFocusThrough(tree, hands, pid, XK_Tab, { QStringLiteral("Library") });
    hands.tap(XK_space);
    ASSERT_TRUE(showsPage(host, QStringLiteral("library")));
    waitFor(tree.nextFocus(pid, QStringLiteral("Open Ideas for the offsite, 01:48"), 5s), 10s);
    rootFocusThrough(tree, hands, pid, XK_ISO_Left_Tab, { QStringLiteral("Refresh recordings"), QStringLiteral("Search recordings") });

    // Back up through the sidebar to the paste history.
    rootFocusThrough(tree, hands, pid, XK_ISO_Left_Tab,
                     QStringList { QStringLiteral("Profile and settings, Avery Quinn") } + recentRowsUp + QStringList { QStringLiteral("Paste history") });
    hands.tap(XK_space);
    ASSERT_TRUE(showsPage(host, QStringLiteral("history")));
    waitFor(tree.nextFocus(pid, QStringLiteral("Search pasted text"), 5s), 10s);

    // The profile menu takes the focus and Escape closes it, the focus back on its button.
    rootFocusThrough(tree, hands, pid, XK_ISO_Left_Tab, { QStringLiteral("Profile and settings, Avery Quinn") });
    hands.tap(XK_space);
    waitFor(tree.nextFocus(pid, QStringLiteral("Settings"), 5s), 10s);
    rootFocusThrough(tree, hands, pid, XK_Escape, { QStringLiteral("Profile and settings, Avery Quinn") });
    std::optional<QJsonObject> closed = rootHostState(
        host, [](const QJsonObject &state) { return !state.value(QStringLiteral("profilePresented")).toBool(); });
    ASSERT_TRUE(closed);
    EXPECT_FALSE(closed->value(QStringLiteral("profilePresented")).toBool());

    // The two settings panes of the menu, each left with Escape.
    for (const QStringList &rows : { QStringList { QStringLiteral("Settings") },
                                     QStringList { QStringLiteral("Settings"), QStringLiteral("Keyboard shortcuts") } }) {
        SCOPED_TRACE(rows.last().toStdString());
        hands.tap(XK_space);
        waitFor(tree.nextFocus(pid, QStringLiteral("Settings"), 5s), 10s);
        rootFocusThrough(tree, hands, pid, XK_Tab, rows.mid(1));
        hands.tap(XK_space);
        const std::optional<QJsonObject> settings = rootHostState(host, [](const QJsonObject &state) {
            return state.value(QStringLiteral("page")) == QStringLiteral("settings");
        });
        ASSERT_TRUE(settings);
        EXPECT_EQ(settings->value(QStringLiteral("settingsPage")),
                  rows.size() == 1 ? QStringLiteral("General") : QStringLiteral("Keyboard shortcuts"));
        // The keyboard goes on to the pane's first control; from a pane without one (the host has no
        // recording shortcut to set), to the next control Tab reaches, the sidebar's first.
        waitFor(tree.nextFocus(pid, rows.size() == 1 ? QStringLiteral("Minimize when recording starts") : QStringLiteral("Back to app"), 5s), 10s);
        hands.tap(XK_Escape);
        ASSERT_TRUE(showsPage(host, QStringLiteral("recorder")));
        waitFor(tree.nextFocus(pid, QStringLiteral("Start recording"), 5s), 10s);
        rootFocusThrough(tree, hands, pid, XK_ISO_Left_Tab, { QStringLiteral("Profile and settings, Avery Quinn") });
    }

    // Help through the menu, then a transcript and the recorder through the sidebar.
    hands.tap(XK_space);
    waitFor(tree.nextFocus(pid, QStringLiteral("Settings"), 5s), 10s);
    rootFocusThrough(tree, hands, pid, XK_Tab, { QStringLiteral("Keyboard shortcuts"), QStringLiteral("Help & feedback") });
    hands.tap(XK_space);
    ASSERT_TRUE(showsPage(host, QStringLiteral("help")));
    waitFor(tree.nextFocus(pid, QStringLiteral("Recording settings"), 5s), 10s);
    rootFocusThrough(tree, hands, pid, XK_ISO_Left_Tab, QStringList { QStringLiteral("Profile and settings, Avery Quinn") } + recentRowsUp);
    hands.tap(XK_space);
    ASSERT_TRUE(showsPage(host, QStringLiteral("transcript(recording-9)")));
    // The keyboard goes on to the new page's first control: back from there is the sidebar's last.
    waitFor(tree.nextFocus(pid, QStringLiteral("Playback speed"), 5s), 10s);
    rootFocusThrough(tree, hands, pid, XK_ISO_Left_Tab,
                     QStringList { QStringLiteral("Profile and settings, Avery Quinn") } + recentRowsUp
                         + QStringList { QStringLiteral("Paste history"), QStringLiteral("Library"), QStringLiteral("New recording") });
    hands.tap(XK_space);
    ASSERT_TRUE(showsPage(host, QStringLiteral("recorder")));
    waitFor(tree.nextFocus(pid, QStringLiteral("Start recording"), 5s), 10s);
}

TEST_F(RootViewIntegration, TheWindowOnTheXServerLooksLikeTheOffscreenCapture)
{
    ViewHostProcess host(kRootViewHost, rootHost(QStringLiteral("library")));
    ASSERT_TRUE(host.isReady());
    const WId window = activeX11Window();
    ASSERT_NE(window, WId(0));
    const QImage grab = QGuiApplication::primaryScreen()->grabWindow(window).toImage().convertToFormat(QImage::Format_RGB32);

    SessionScenario scenario(QStringLiteral("library"));
    ProductRootView root(scenario.session(), scenario.viewContext(desktop));
    const QImage capture = ViewCapture::render(root, kRootHostSize, ColorScheme::light);
    ASSERT_FALSE(capture.isNull());
    const ImageDifference difference = compareImages(grab, capture);
    if (!difference.withinTolerance()) {
        const QString folder = ViewCapture::folder() + QStringLiteral("/view-host");
        QDir().mkpath(folder);
        grab.save(folder + QStringLiteral("/root-light-grab.png"));
        capture.save(folder + QStringLiteral("/root-light-capture.png"));
        if (difference.sameSize)
            difference.diff.save(folder + QStringLiteral("/root-light-diff.png"));
    }
    EXPECT_TRUE(difference.withinTolerance()) << difference.description();
}
}
