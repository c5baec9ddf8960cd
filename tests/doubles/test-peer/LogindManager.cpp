// SPDX-License-Identifier: GPL-3.0-or-later
#include "PeerRoles.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QSocketNotifier>

#include <unistd.h>

// Turns lines from standard input into PrepareForSleep signals on the session bus, inside the Qt
// event loop. The registered object is a plain QObject that occupies the path, and it is
// registered before the name so that the path exists once the name appears.
int serveLogind(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QObject manager;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/login1"), &manager)
        || !bus.registerService(QStringLiteral("org.freedesktop.login1")))
        return 1;
    // Each line on standard input, "sleep" or "wake", is one PrepareForSleep signal.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    // Keeps an unfinished line between reads: "sle" and then "ep\n" make one signal.
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &manager, [&] {
        char buffer[64];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            // A descriptor at its end stays readable and would fire the notifier endlessly. The
            // service keeps running.
            input.setEnabled(false);
            return;
        }
        pending.append(buffer, count);
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"));
            // Text other than exactly "sleep" sends false.
            signal << (pending.left(end) == "sleep");
            bus.send(signal);
            pending.remove(0, end + 1);
            announce("sent");
        }
    });
    announce("ready");
    return application.exec();
}
