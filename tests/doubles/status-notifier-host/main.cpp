// SPDX-License-Identifier: GPL-3.0-or-later
// A tray for the tests: quorvantis-status-notifier-host registers as a StatusNotifier host with
// the session bus's org.kde.StatusNotifierWatcher (which scripts/ci-services runs), so that Qt
// counts a system tray as available, writes "host" once registered, and stays until standard input
// closes. Exits 1 when no watcher answers.
#include <tests/doubles/ExecUntilInputCloses.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString name = QStringLiteral("org.kde.StatusNotifierHost-%1").arg(QCoreApplication::applicationPid());
    if (!bus.isConnected() || !bus.registerService(name)) {
        std::fputs("status-notifier-host: no session bus\n", stderr);
        return 1;
    }
    QDBusInterface watcher(QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
                           QStringLiteral("org.kde.StatusNotifierWatcher"), bus);
    const QDBusReply<void> registered = watcher.call(QStringLiteral("RegisterStatusNotifierHost"), name);
    if (!registered.isValid()) {
        std::fprintf(stderr, "status-notifier-host: %s\n", qPrintable(registered.error().message()));
        return 1;
    }
    std::puts("host");
    std::fflush(stdout);
    return execUntilInputCloses(application);
}
