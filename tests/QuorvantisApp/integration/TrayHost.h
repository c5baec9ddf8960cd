// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <tests/support/PolledWait.h>

#include <QDBusInterface>
#include <QProcess>
#include <QStringList>

#include <chrono>
#include <functional>

// A tray on the test desktop: tests/doubles' StatusNotifier host, registered with the session
// bus's watcher, which lists the items shown in it and clicks their menus.
class TrayHost {
public:
    // An item as the tray shows it: its tool tip and its menu's labels ("-" a separator, a disabled
    // item's label followed by " (disabled)").
    struct Item {
        QString toolTip;
        QStringList menu;
        bool operator==(const Item &) const = default;
    };

    TrayHost()
    {
        m_host.start(QStringLiteral(QUORVANTIS_STATUS_NOTIFIER_HOST), {});
        m_ready = readLine() == QLatin1String("host");
    }
    // Ends the host and waits until the watcher has let it go, so that the next test finds the
    // desktop without a tray.
    ~TrayHost()
    {
        m_host.closeWriteChannel();
        if (!m_host.waitForFinished(5000))
            m_host.kill();
        awaitNoHost();
    }
    bool isReady() const { return m_ready; }

    // Whether the session bus's watcher knows no tray host, within `timeout`; the watcher lets a
    // host go a little after its process has ended.
    static bool awaitNoHost(std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        return runUntilAskingEvery(
            std::chrono::milliseconds(100),
            [] {
                QDBusInterface watcher(QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
                                       QStringLiteral("org.kde.StatusNotifierWatcher"));
                return !watcher.property("IsStatusNotifierHostRegistered").toBool();
            },
            timeout);
    }

    // The items registered now.
    QList<Item> items()
    {
        m_host.write("list\n");
        QList<Item> items;
        for (QString line = readLine(); line.startsWith(QLatin1String("item\t")); line = readLine()) {
            const QStringList fields = line.split(QLatin1Char('\t'));
            items.append({ fields.value(1), fields.value(2).split(QLatin1Char('|'), Qt::SkipEmptyParts) });
        }
        return items;
    }
    // The items once `accepted` holds for them, listed every 100 ms; the last ones listed after
    // `timeout`.
    QList<Item> itemsOnce(const std::function<bool(const QList<Item> &)> &accepted,
                          std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        QList<Item> listed;
        runUntilAskingEvery(std::chrono::milliseconds(100), [&] { return accepted(listed = items()); }, timeout);
        return listed;
    }
    // Chooses the menu item labelled `label`; whether one was there.
    bool click(const QString &label)
    {
        m_host.write("click " + label.toUtf8() + '\n');
        return readLine() == QLatin1String("clicked");
    }

private:
    QString readLine()
    {
        runUntil([this] { return m_host.canReadLine() || m_host.state() == QProcess::NotRunning; },
                 std::chrono::seconds(10));
        return QString::fromUtf8(m_host.readLine()).trimmed();
    }

    QProcess m_host;
    bool m_ready = false;
};
