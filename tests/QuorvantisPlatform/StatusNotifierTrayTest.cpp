// SPDX-License-Identifier: GPL-3.0-or-later
// The tray as StatusNotifier items reach it, followed on a bus of the test's own, where the test
// plays the watcher and the hosts that come and go.
#include <QuorvantisPlatform/linux/StatusNotifierTray.h>

#include <tests/support/EventLoop.h>

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace StatusNotifierTrayTest {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");

// A watcher on its own connection: whether a host is registered, and the signals a watcher may send.
class Watcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)

public:
    explicit Watcher(QDBusConnection bus) : m_bus(std::move(bus))
    {
        m_bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this, QDBusConnection::ExportAllProperties);
    }
    bool isHostRegistered() const
    {
        ++asked;
        return hostRegistered;
    }
    // Takes the watcher's name, letting a later watcher replace it.
    bool start()
    {
        return m_bus.registerService(kWatcher);
    }
    void stop() { m_bus.unregisterService(kWatcher); }
    void announce(const char *signal)
    {
        m_bus.send(QDBusMessage::createSignal(QStringLiteral("/StatusNotifierWatcher"), kWatcher, QString::fromLatin1(signal)));
    }

    bool hostRegistered = false;
    // How often a client asked whether a host is registered.
    mutable int asked = 0;

private:
    QDBusConnection m_bus;
};

class StatusNotifierTrayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_daemon.start(QStringLiteral("dbus-daemon"), { QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                         QStringLiteral("--print-address=1") });
        ASSERT_TRUE(runUntil([this] { return m_daemon.canReadLine(); }, 10s)) << "dbus-daemon did not start";
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    void TearDown() override
    {
        for (const QString &name : m_connections)
            QDBusConnection::disconnectFromBus(name);
        m_daemon.terminate();
        m_daemon.waitForFinished();
    }

    // A connection of its own to the test's bus, as another client would have.
    QDBusConnection client(const QString &name)
    {
        m_connections.append(name);
        return QDBusConnection::connectToBus(m_address, name);
    }
    void leave(const QString &name)
    {
        QDBusConnection::disconnectFromBus(name);
        m_connections.removeAll(name);
    }

    // Whether the tray reads `available` within a few seconds.
    static bool reads(const StatusNotifierTray &tray, bool available)
    {
        return runUntil([&] { return tray.isAvailable() == available; }, 5s);
    }
    // Whether the tray still reads `available` once it has asked the watcher again (after `before`
    // questions) and its answer had time to arrive.
    static bool keeps(const StatusNotifierTray &tray, const Watcher &watcher, int before, bool available)
    {
        return runUntil([&] { return watcher.asked > before; }, 5s)
            && !runUntil([&] { return tray.isAvailable() != available; }, 200ms);
    }

    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
};

TEST_F(StatusNotifierTrayTest, FollowsTheHostsAndTheWatcher)
{
    StatusNotifierTray tray(client(QStringLiteral("application")));
    Watcher watcher(client(QStringLiteral("watcher")));
    EXPECT_FALSE(tray.isAvailable()) << "no watcher";

    ASSERT_TRUE(watcher.start());
    EXPECT_TRUE(keeps(tray, watcher, 0, false)) << "a watcher without a host";

    watcher.hostRegistered = true;
    watcher.announce("StatusNotifierHostRegistered");
    EXPECT_TRUE(reads(tray, true));

    // One of two hosts goes: the watcher still has one.
    const int before = watcher.asked;
    watcher.announce("StatusNotifierHostUnregistered");
    EXPECT_TRUE(keeps(tray, watcher, before, true));

    // The last host goes without a word from the watcher: its client left the bus.
    client(QStringLiteral("host"));
    watcher.hostRegistered = false;
    leave(QStringLiteral("host"));
    EXPECT_TRUE(reads(tray, false));

    // The watcher goes and a new one comes that has a host.
    watcher.hostRegistered = true;
    watcher.announce("StatusNotifierHostRegistered");
    ASSERT_TRUE(reads(tray, true));
    int changes = 0;
    QObject::connect(&tray, &SystemTray::changed, &tray, [&changes] { ++changes; });
    watcher.stop();
    EXPECT_TRUE(reads(tray, false));
    ASSERT_TRUE(watcher.start());
    EXPECT_TRUE(reads(tray, true));
    EXPECT_EQ(changes, 2) << "gone, then there again: an item is shown anew";
}

}

#include "StatusNotifierTrayTest.moc"
