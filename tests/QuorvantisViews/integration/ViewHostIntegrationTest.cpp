// SPDX-License-Identifier: GPL-3.0-or-later
// The sample view in the view host, on the real X display and the accessibility bus of
// scripts/ci-services, met as a screen-reader user meets it: read over AT-SPI, driven by keys
// through XTest, and looked at in a grab of its window.
#include "../DeterministicViewFixture.h"

#include <QuorvantisPlatform/linux/AccessibilityBusStatus.h>

#include <tests/support/AccessibleTree.h>
#include <tests/support/EventLoop.h>
#include <tests/support/ViewHostProcess.h>
#include <tests/support/views/ReferenceImages.h>
#include <tests/support/views/SampleView.h>
#include <tests/support/views/SessionScenario.h>
#include <tests/support/views/ViewCapture.h>

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <csignal>

// Xlib's macros last, after every header they would break.
#include <tests/support/X11ActiveWindow.h>
#include <tests/support/X11TestKeys.h>

#include <X11/keysym.h>

namespace {
using namespace std::chrono_literals;

const QString kViewHost = QStringLiteral(QUORVANTIS_VIEW_HOST);
// Used for the host's window and for the offscreen capture alike: the two images can be compared
// pixel by pixel only at the same size.
const QSize kSize { 640, 400 };

// Sets the desktop's accessibility switch as a settings panel does.
bool switchDesktopAccessibility(bool on)
{
    // The switch is a D-Bus property, set through the standard Properties interface. That takes
    // the value as a variant, hence the QDBusVariant around the bool.
    QDBusInterface bus(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                       QStringLiteral("org.freedesktop.DBus.Properties"), QDBusConnection::sessionBus());
    const QDBusMessage reply = bus.call(QStringLiteral("Set"), QStringLiteral("org.a11y.Status"),
                                        QStringLiteral("IsEnabled"), QVariant::fromValue(QDBusVariant(on)));
    // An error reply gives false at once, without a wait. After a good reply the change still has
    // to reach this process's own view of the switch, and callers may rely on it only then.
    return reply.type() == QDBusMessage::ReplyMessage
        && runUntil([on] { return AccessibilityBusStatus::shared().isEnabled() == on; });
}

using ViewHostIntegration = DeterministicViewFixture;

TEST_F(ViewHostIntegration, TheSampleViewIsReadOverAtSpiAndWalkedByXTestKeys)
{
    AccessibleTree tree;
    ViewHostProcess host(kViewHost, { .size = kSize });
    ASSERT_TRUE(host.isReady());

    const AccessibleNode application = waitFor(tree.application(host.pid(), 10s), 15s);
    // Qt 6.4 shows a plain top-level widget as a filler named by the window's title.
    ASSERT_EQ(application.children.size(), 1) << application.outline();
    // Points into `application`, as do the buttons and the field found through it, so that
    // snapshot has to stay alive for the checks below.
    const AccessibleNode *window = &application.children.front();
    EXPECT_EQ(window->name, QStringLiteral("Quorvantis view host"));
    for (const char *name : { "Record", "Show Profile", "Clear" }) {
        const AccessibleNode *button = window->find(QStringLiteral("push button"), QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << "no push button named " << name << " in\n" << window->outline();
        EXPECT_TRUE(button->has(QStringLiteral("focusable"))) << name;
        EXPECT_TRUE(button->has(QStringLiteral("enabled"))) << name;
    }
    // Qt 6.4 gives a line edit the text role (what later versions call an entry) and the
    // editable state.
    const AccessibleNode *field = window->find(QStringLiteral("text"), QStringLiteral("Search"));
    ASSERT_NE(field, nullptr) << "no text field named Search in\n" << window->outline();
    EXPECT_TRUE(field->has(QStringLiteral("editable")));

    // The window came up with its first control focused; four Tabs go round once.
    X11TestKeys hands;
    ASSERT_TRUE(hands.isOpen());
    // The fourth Tab ends on "Record", where the window began. The single Tab further down
    // therefore lands on "Show Profile".
    for (const char *name : { "Show Profile", "Search", "Clear", "Record" }) {
        hands.tap(XK_Tab);
        const AccessibleNode focused = waitFor(tree.nextFocus(host.pid(), QString::fromLatin1(name), 5s), 10s);
        EXPECT_TRUE(focused.has(QStringLiteral("focused"))) << name;
    }

    const std::optional<QJsonObject> before = host.state();
    ASSERT_TRUE(before);
    EXPECT_FALSE(before->value(QStringLiteral("profilePresented")).toBool());
    hands.tap(XK_Tab);
    waitFor(tree.nextFocus(host.pid(), QStringLiteral("Show Profile"), 5s), 10s);
    hands.tap(XK_space);
    std::optional<QJsonObject> after;
    // A host that stops answering also ends this wait, and the expectation passes; the assertion
    // after it is what catches that case.
    EXPECT_TRUE(runUntil([&] {
        after = host.state();
        return !after || after->value(QStringLiteral("profilePresented")).toBool();
    })) << "Space on \"Show Profile\" did not present the profile";
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->value(QStringLiteral("profilePresented")).toBool());
    // Presenting the profile leaves the page below it unchanged.
    EXPECT_EQ(after->value(QStringLiteral("page")).toString(), QStringLiteral("recorder"));

    // Another scenario: a new view over a new session, whose controls show on the bus.
    EXPECT_FALSE(host.showScenario(QStringLiteral("no-such-state")));
    ASSERT_TRUE(host.showScenario(QStringLiteral("recording")));
    waitFor(tree.nextShown(host.pid(), QStringLiteral("Show Profile"), 5s), 10s);
    // The profile was presented in the session before, so false here shows that the values come
    // from the new session. Its one "start" call comes from the scenario, as no key was pressed
    // since.
    const std::optional<QJsonObject> recording = host.state();
    ASSERT_TRUE(recording);
    EXPECT_FALSE(recording->value(QStringLiteral("profilePresented")).toBool());
    EXPECT_EQ(recording->value(QStringLiteral("calls")).toObject().value(QStringLiteral("start")).toInt(), 1);
}

// Adds the colour scheme as a parameter to the common fixture, so the one test body below runs
// once for each scheme.
class ViewHostGrab : public ViewHostIntegration, public testing::WithParamInterface<ColorScheme> {};

TEST_P(ViewHostGrab, TheWindowOnTheXServerLooksLikeTheOffscreenCapture)
{
    const bool dark = GetParam() == ColorScheme::dark;
    ViewHostProcess host(kViewHost, { .size = kSize, .dark = dark });
    ASSERT_TRUE(host.isReady());
    // Asked for only after the host is ready, when its window is up and active. Zero means that no
    // window is active, and a grab would then not show the host.
    const WId window = activeX11Window();
    ASSERT_NE(window, WId(0));
    // Both steps matter for the comparison: the pixels come from the X server, not from the view,
    // and RGB32 leaves no transparency to differ in.
    const QImage grab = QGuiApplication::primaryScreen()->grabWindow(window).toImage().convertToFormat(QImage::Format_RGB32);

    // The same view drawn in this process, without a window. The view uses the scenario's session
    // and context, so the scenario is declared first and outlives it.
    SessionScenario scenario(QStringLiteral("ready"));
    SampleView view(scenario.session(), scenario.viewContext(desktop));
    const QImage capture = ViewCapture::render(view, kSize, GetParam());
    ASSERT_FALSE(capture.isNull());
    const ImageDifference difference = compareImages(grab, capture);
    // The images are written only on a mismatch, so that it can be looked at afterwards. A dark
    // run leaves view-host/sample-dark-grab.png and its -capture.png beside each other.
    if (!difference.withinTolerance()) {
        const QString folder = ViewCapture::folder() + QStringLiteral("/view-host");
        QDir().mkpath(folder);
        const QString prefix = folder + (dark ? QStringLiteral("/sample-dark") : QStringLiteral("/sample-light"));
        grab.save(prefix + QStringLiteral("-grab.png"));
        capture.save(prefix + QStringLiteral("-capture.png"));
        // A picture of the differing pixels makes sense only for images of one size; otherwise the
        // description and the printed grab size have to do.
        if (difference.sameSize)
            difference.diff.save(prefix + QStringLiteral("-diff.png"));
    }
    EXPECT_TRUE(difference.withinTolerance()) << difference.description() << " (grab " << grab.width() << "×"
                                              << grab.height() << ")";
}

// The names replace the running index, so that a failing run ends in "/dark" or "/light" rather
// than "/1" or "/0".
INSTANTIATE_TEST_SUITE_P(Views, ViewHostGrab, testing::Values(ColorScheme::light, ColorScheme::dark),
    [](const auto &info) { return info.param == ColorScheme::dark ? "dark" : "light"; });

TEST(ViewHostAccessibilitySwitch, AHostStartedWhileTheSwitchIsOffIsNotOnTheBusAndTheErrorSaysWhy)
{
    // Has to come before the host starts, as the test is about what the host finds at its start.
    // The option below keeps the host process helper from turning the switch on again.
    ASSERT_TRUE(switchDesktopAccessibility(false));
    AccessibleTree tree;
    ViewHostProcess host(kViewHost, { .switchesAccessibilityOn = false });
    ASSERT_TRUE(host.isReady());
    try {
        // Expected to throw. The search gives up after one second and the wait only after five, so
        // the error that arrives is the search's own, with its reason.
        waitFor(tree.application(host.pid(), 1s), 5s);
        ADD_FAILURE() << "the host is on the accessibility bus although the switch was off";
    } catch (const AccessibleTreeError &error) {
        EXPECT_THAT(error.what(), testing::HasSubstr("accessibility switch (org.a11y.Status IsEnabled) is off"));
    }
    // The switch is one for the whole desktop session, so it is turned on again for the tests that
    // follow.
    EXPECT_TRUE(switchDesktopAccessibility(true));
}

bool processExists(qint32 pid)
{
    // Signal 0 delivers nothing and only checks that the process can be signalled. A process that
    // has ended but was not yet waited for still counts as existing, so false means that it was
    // reaped as well.
    return ::kill(pid_t(pid), 0) == 0;
}

TEST(ViewHostDeadline, AHostThatIsNotReadyInTimeFailsByTheDeadlineAndIsKilled)
{
    QElapsedTimer clock;
    clock.start();
    // Lives outside the block so that it can be checked once the host object is gone. It stays 0
    // when no process was started.
    qint32 pid = 0;
    {
        // Far too short for a Qt application to show a window.
        ViewHostProcess host(kViewHost, { .deadline = 1ms });
        pid = host.pid();
        EXPECT_FALSE(host.isReady());
        EXPECT_FALSE(host.isRunning());
    }
    // Read after the block, so the limit covers the start, the failed wait and the destructor
    // together.
    EXPECT_LT(clock.elapsed(), 3000);
    // The test for a positive number comes first because kill() takes 0 to mean the caller's own
    // process group, which exists.
    EXPECT_FALSE(pid > 0 && processExists(pid));
}

TEST(ViewHostDeadline, AHostThatHangsFailsItsCommandByTheDeadlineAndIsKilled)
{
    ViewHostProcess host(kViewHost, { .deadline = 2s });
    ASSERT_TRUE(host.isReady());
    const qint32 pid = host.pid();
    // The process stays alive but no longer runs, so the command below gets no answer and only the
    // deadline can end it.
    host.suspend();
    // Started after the host was ready, so its start is not counted: of the 4000 ms, 2000 are the
    // deadline and the rest is room for the kill.
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(host.state(), std::nullopt);
    EXPECT_LT(clock.elapsed(), 4000);
    EXPECT_FALSE(host.isRunning());
    // The host object still exists here, so it is the failed command that ended the process and
    // not the destructor.
    EXPECT_FALSE(processExists(pid));
}
}
