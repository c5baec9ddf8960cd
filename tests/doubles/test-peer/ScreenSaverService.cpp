// SPDX-License-Identifier: GPL-3.0-or-later
#include "PeerRoles.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QObject>

namespace {
// Answers GetActive on the session bus with a value fixed at start-up. The slot is exported under
// the interface named in the class info, and the object lives on the serving function's stack
// while the event loop runs.
class ScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    explicit ScreenSaver(bool active)
        : m_active(active)
    {
    }

public Q_SLOTS:
    bool GetActive() const { return m_active; }

private:
    bool m_active;
};
}

int serveScreenSaver(int argc, char **argv, bool active)
{
    QCoreApplication application(argc, argv);
    ScreenSaver screenSaver(active);
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object comes first, so a caller that sees the name finds it.
    if (!bus.registerObject(
            QStringLiteral("/org/freedesktop/ScreenSaver"), &screenSaver, QDBusConnection::ExportAllSlots)
        || !bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver")))
        return 1;
    announce("ready");
    return application.exec();
}

#include "ScreenSaverService.moc"
