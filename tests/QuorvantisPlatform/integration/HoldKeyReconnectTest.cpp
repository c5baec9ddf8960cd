// SPDX-License-Identifier: GPL-3.0-or-later
// The hold-key monitor losing its X server and finding it again, on a server of the test's own.
#include <QuorvantisLib/trigger/FnKeyMonitor.h>
#include <QuorvantisPlatform/HoldKeyEventSource.h>

#include <tests/support/EventLoop.h>
#include <tests/support/FakeScheduler.h>

#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace std::chrono_literals;

namespace {

// An Xvfb that can be stopped and started again under the same display name.
class PrivateXServer {
public:
    // Takes the first free display number from 150 up. A socket or a lock file alone marks a
    // number as used: with a socket for 150 and a lock for 151, it settles on 152. The number then
    // stays, so a restarted server has the same name.
    PrivateXServer()
    {
        while (QFileInfo::exists(socketPath()) || QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(m_number)))
            ++m_number;
    }
    ~PrivateXServer() { stop(); }
    PrivateXServer(const PrivateXServer &) = delete;
    PrivateXServer &operator=(const PrivateXServer &) = delete;

    QByteArray name() const { return ':' + QByteArray::number(m_number); }

    bool start()
    {
        m_process.start(QStringLiteral("Xvfb"), {QString::fromLatin1(name()), QStringLiteral("-nolisten"),
                                                 QStringLiteral("tcp")});
        // A started process does not accept clients yet; the socket file shows that it listens.
        return m_process.waitForStarted() && runUntil([this] { return QFileInfo::exists(socketPath()); });
    }

    void stop()
    {
        // The destructor calls stop() whatever the state, so there may be nothing to end.
        if (m_process.state() == QProcess::NotRunning)
            return;
        // On this signal Xvfb removes its socket file. Were the file left, or the wait skipped,
        // the next start() could take the old socket for the new server.
        m_process.terminate();
        m_process.waitForFinished();
    }

private:
    QString socketPath() const { return QStringLiteral("/tmp/.X11-unix/X%1").arg(m_number); }

    int m_number = 150;
    QProcess m_process;
};

// Sends a press without a release, on a connection made for this one call, since no connection
// survives a server restart.
void pressKey(const QByteArray &displayName, KeySym keySym)
{
    Display *display = XOpenDisplay(displayName.constData());
    ASSERT_NE(display, nullptr);
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, keySym), True, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
}

TEST(HoldKeyMonitorReconnect, ALostServerDisablesTheSourceAndTheHealthCheckReconnectsOnceItIsBack)
{
    PrivateXServer server;
    ASSERT_TRUE(server.start());
    const QByteArray testDisplay = qgetenv("DISPLAY");
    qputenv("DISPLAY", server.name());
    // Puts DISPLAY back on every way out, a failed ASSERT included, because the variable belongs
    // to the whole process.
    const auto restoreDisplay = qScopeGuard([&testDisplay] { qputenv("DISPLAY", testDisplay); });

    FakeScheduler scheduler;
    FnKeyMonitor monitor(scheduler, systemHoldKeyEventSourceCandidates(kDefaultHoldKeyName));
    int downs = 0;
    monitor.setOnFnKeyDown([&downs] { ++downs; });
    ASSERT_TRUE(monitor.start());

    // Losing the connection must not end the process, as Xlib would by default.
    server.stop();
    EXPECT_TRUE(runUntil([&monitor] { return !monitor.isRunning(); }));

    ASSERT_TRUE(server.start());
    // Time stands still for the monitor until this call, so the reconnect is due to the health
    // check that falls within these three seconds.
    scheduler.advance(3s);
    EXPECT_TRUE(monitor.isRunning());

    pressKey(server.name(), XK_Control_R);
    EXPECT_TRUE(runUntil([&scheduler, &downs] {
        // The Qt event loop does not drive the fake scheduler, so each pass has to run its pending
        // work.
        scheduler.runPending();
        return downs == 1;
    }));
}

} // namespace
