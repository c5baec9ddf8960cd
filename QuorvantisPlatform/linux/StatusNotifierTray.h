// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/desktop/SystemTray.h>

#include <QDBusConnection>
#include <QDBusServiceWatcher>

// The desktop's tray as StatusNotifier items reach it: the org.kde.StatusNotifierWatcher on the
// session bus with at least one tray host registered. Follows the hosts registered and
// unregistered and the watcher's owner coming, going or being replaced (a new watcher knows none
// of the old one's items). A watcher may let a host go without a word (the one Debian ships does),
// so while there is a tray, every client that leaves the bus has the watcher asked again. The
// first answer comes on a later turn of the main thread.
//
// Qt decides once per process, at its first look, whether its tray icons speak StatusNotifier, and
// only when a host is registered then; so nobody may ask Qt about the tray (nor make a tray icon)
// before this says there is one.
class StatusNotifierTray final : public SystemTray {
    Q_OBJECT

public:
    explicit StatusNotifierTray(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

private Q_SLOTS:
    void onHostRegistered();
    void onHostUnregistered();
    void onNameOwnerChanged(const QString &name, const QString &oldOwner, const QString &newOwner);

private:
    void onOwnerChanged(const QString &oldOwner, const QString &newOwner);
    // Asks the watcher whether a host is registered; only the latest question's answer counts.
    void readHostRegistered();

    QDBusConnection m_bus;
    QDBusServiceWatcher m_watcher;
    quint64 m_question = 0;
};
