// SPDX-License-Identifier: GPL-3.0-or-later
// The setup rows on the real X display and accessibility bus: the Accessibility row over the
// desktop's accessibility switch, and both rows in the view host read over AT-SPI and used by
// keyboard alone, launch at login writing the host's autostart entry.
#include "../DeterministicViewFixture.h"

#include <QuorvantisPlatform/AccessibilityTrust.h>
#include <QuorvantisViews/settings/AccessibilitySetupRow.h>

#include <tests/support/AccessibilitySwitch.h>
#include <tests/support/AccessibleTree.h>
#include <tests/support/EventLoop.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/ViewHostProcess.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>

// Xlib's macros last, after every header they would break.
#include <tests/support/X11TestKeys.h>

#include <X11/keysym.h>

namespace SetupRowsIntegrationTest {
using namespace std::chrono_literals;

const QString kSetupHost = QStringLiteral(QUORVANTIS_VIEW_HOST);

// Sets the switch and waits until the trust test has heard of it.
bool switchAccessibility(bool enabled)
{
    // The call is made first and its effect awaited after, because the trust test hears of a
    // change through the event loop. The result is that of the wait: false when the trust test did
    // not come to agree in time, so callers that depend on the new state assert on it.
    AccessibilitySwitch::set(enabled);
    return runUntil([enabled] { return isAccessibilityTrusted() == enabled; });
}

// The application became active, as the desktop tells it.
void activateApplication()
{
    // The signal is emitted by hand, so no window has to gain or lose the real focus. Whatever its
    // receivers post is delivered before the function returns, and a caller can check labels on
    // the next line.
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    Q_EMIT application->applicationStateChanged(Qt::ApplicationActive);
    deliverPostedEvents();
}

// An X server of its own without the XTEST extension, for as long as it lives.
class XServerWithoutXTest {
public:
    XServerWithoutXTest()
    {
        // With -displayfd 1 Xvfb picks a free display itself and writes its number to standard
        // output, so no fixed number can collide with a running server.
        m_server.start(QStringLiteral("Xvfb"), { QStringLiteral("-displayfd"), QStringLiteral("1"),
                                                 QStringLiteral("-extension"), QStringLiteral("XTEST"),
                                                 QStringLiteral("-nolisten"), QStringLiteral("tcp") });
        // The wait also ends when the process is not running, so a missing or failing Xvfb is
        // noticed at once instead of after ten seconds. Output "99\n" is trimmed to "99", which
        // display() turns into ":99".
        runUntil([this] {
            m_display = m_server.readAllStandardOutput().trimmed();
            return !m_display.isEmpty() || m_server.state() == QProcess::NotRunning;
        }, 10s);
    }
    ~XServerWithoutXTest()
    {
        // A polite request first, then up to five seconds for the server to exit before the
        // QProcess member is destroyed.
        m_server.terminate();
        m_server.waitForFinished(5000);
    }

    // ":<number>", empty when the server did not start.
    QByteArray display() const { return m_display.isEmpty() ? QByteArray() : ':' + m_display; }

private:
    QProcess m_server;
    // The bare number, without the colon; empty means that no display was reported.
    QByteArray m_display;
};

using SetupRowsIntegration = DeterministicViewFixture;

TEST_F(SetupRowsIntegration, TheAccessibilityRowFollowsTheDesktopsSwitch)
{
    // Kept so that the last line can put the desktop back as it was. No value means that the
    // switch could not be read at all, which is different from off.
    const std::optional<bool> before = AccessibilitySwitch::isOn();
    ASSERT_TRUE(before.has_value()) << "no accessibility bus launcher: run under scripts/ci-services";
    ASSERT_TRUE(switchAccessibility(true));
    // The row is built over *setup, so the setup is declared first and is destroyed after the row.
    const std::shared_ptr<AccessibilitySetup> setup = AccessibilitySetup::system();
    AccessibilitySetupRow row(*setup);
    row.show();
    deliverPostedEvents();
    EXPECT_EQ(row.statusLabel().text(), QStringLiteral("Enabled"));

    ASSERT_TRUE(switchAccessibility(false));
    activateApplication();
    EXPECT_EQ(row.statusLabel().text(), QStringLiteral("Not enabled"));
    // The comparison is with an optional: it holds only for a switch that was read and is off, not
    // for one that could not be read.
    EXPECT_EQ(AccessibilitySwitch::isOn(), false) << "probing never switches it on";

    row.turnOnButton().click();
    deliverPostedEvents();
    EXPECT_EQ(AccessibilitySwitch::isOn(), true);
    EXPECT_EQ(row.statusLabel().text(), QStringLiteral("Enabled"));
    EXPECT_FALSE(row.errorLabel().isVisible());

    // The switch is on at this point, as just checked, so a label that falls back to "Not enabled"
    // can only come from the display.
    XServerWithoutXTest server;
    ASSERT_FALSE(server.display().isEmpty()) << "Xvfb did not start";
    const QByteArray display = qgetenv("DISPLAY");
    // DISPLAY names the other server only while the activation is handled. A connection that is
    // already open keeps its server, and the variable is back before the check, so a failure there
    // leaves it right for later tests.
    qputenv("DISPLAY", server.display());
    activateApplication();
    qputenv("DISPLAY", display);
    EXPECT_EQ(row.statusLabel().text(), QStringLiteral("Not enabled")) << "a display without XTEST cannot paste";

    switchAccessibility(*before);
}

TEST_F(SetupRowsIntegration, BothRowsAreReadAndUsedByKeyboardAlone)
{
    // Declared before the host, so the folder outlives the process that writes into it.
    TemporaryHome config;
    const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
    // A child process takes its environment when it starts. The variable therefore has to be set
    // before the host is constructed, and can be put back for this process straight afterwards.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    AccessibleTree tree;
    ViewHostProcess host(kSetupHost, { .view = QStringLiteral("setup-rows"), .size = { 640, 400 } });
    qputenv("XDG_CONFIG_HOME", configHome);
    ASSERT_TRUE(host.isReady());
    const AccessibleNode application = waitFor(tree.application(host.pid(), 10s), 15s);
    EXPECT_NE(application.findNamed(QStringLiteral("Accessibility access")), nullptr) << application.outline();
    EXPECT_NE(application.findNamed(QStringLiteral("Not enabled")), nullptr) << application.outline();
    // The pointers found here and below point into `application`, a snapshot of the tree: they are
    // valid as long as it lives but do not follow later changes in the host.
    const AccessibleNode *turnOn
        = application.find(QStringLiteral("push button"), QStringLiteral("Turn on the desktop’s accessibility support"));
    ASSERT_NE(turnOn, nullptr) << application.outline();
    const AccessibleNode *launch = application.find(QStringLiteral("check box"), QStringLiteral("Launch at login"));
    ASSERT_NE(launch, nullptr) << application.outline();
    // The starting state, without which "checked" at the end would not prove that Space did it.
    EXPECT_FALSE(launch->has(QStringLiteral("checked")));

    X11TestKeys hands;
    ASSERT_TRUE(hands.isOpen());
    // The window gives its first control the focus as it opens; Tab goes on to the switch.
    EXPECT_EQ(waitFor(tree.nextFocus(host.pid(), turnOn->name, 5s), 10s).role, QStringLiteral("push button"));
    hands.tap(XK_Tab);
    EXPECT_EQ(waitFor(tree.nextFocus(host.pid(), launch->name, 5s), 10s).role, QStringLiteral("check box"));

    hands.tap(XK_space);
    // The folder need not exist yet: listing a missing folder gives an empty list, and the wait
    // simply goes on.
    const QDir autostart(config.filePath(QStringLiteral("autostart")));
    ASSERT_TRUE(runUntil([&] { return !autostart.entryList({ QStringLiteral("*.desktop") }, QDir::Files).isEmpty(); }))
        << "the switch wrote no entry";
    // The row shows the status it reads back once the write is done.
    bool checked = false;
    // Up to twenty fresh readings of the tree. The condition that is never true makes runUntil a
    // pause of 100 ms that keeps events running, and a reading without the check box counts as not
    // checked.
    for (int look = 0; look < 20 && !checked; ++look) {
        runUntil([] { return false; }, 100ms);
        const AccessibleNode after = waitFor(tree.application(host.pid(), 10s), 15s);
        const AccessibleNode *on = after.find(QStringLiteral("check box"), QStringLiteral("Launch at login"));
        checked = on && on->has(QStringLiteral("checked"));
    }
    EXPECT_TRUE(checked);
}

TEST_F(SetupRowsIntegration, AnUnavailableEntryOffersTheStartupApplications)
{
    TemporaryHome home;
    const QString configHome = home.filePath(QStringLiteral("config"));
    // An empty file stands where the configuration folder should be, so no autostart folder can be
    // made beneath it and the host finds the entry unavailable.
    QFile file(configHome);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome));
    AccessibleTree tree;
    ViewHostProcess host(kSetupHost, { .view = QStringLiteral("setup-rows"), .size = { 640, 400 } });
    qputenv("XDG_CONFIG_HOME", previous);
    ASSERT_TRUE(host.isReady());

    X11TestKeys hands;
    ASSERT_TRUE(hands.isOpen());
    hands.tap(XK_Tab);
    waitFor(tree.nextFocus(host.pid(), QStringLiteral("Turn on the desktop’s accessibility support"), 5s), 10s);
    hands.tap(XK_Tab);
    const AccessibleNode open
        = waitFor(tree.nextFocus(host.pid(), QStringLiteral("Open startup applications settings"), 5s), 10s);
    EXPECT_EQ(open.role, QStringLiteral("push button")) << "the unusable switch is passed over";
    const AccessibleNode application = waitFor(tree.application(host.pid(), 10s), 15s);
    EXPECT_NE(application.findNamed(QStringLiteral("Launch at login is unavailable for this copy of Quorvantis.")), nullptr)
        << application.outline();
}
}
