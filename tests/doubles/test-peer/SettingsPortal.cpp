// SPDX-License-Identifier: GPL-3.0-or-later
#include "PeerRoles.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QHash>
#include <QObject>
#include <QSocketNotifier>

#include <unistd.h>

namespace {
// Keeps settings in a hash and serves them through Read on the session bus. Start-up arguments
// fill the hash silently, while later lines from standard input pass through the same set() and
// also send SettingChanged. The group and the value's type are derived from the KEY=VALUE text.
// When answering is off, Read stays silent but changes are still signalled.
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");

// The group a key of ours lives in.
QString groupOf(const QString &key)
{
    if (key == QLatin1String("color-scheme") || key == QLatin1String("contrast"))
        return QStringLiteral("org.freedesktop.appearance");
    if (key == QLatin1String("enable-animations"))
        return QStringLiteral("org.gnome.desktop.interface");
    // Other keys, high-contrast among them, land here, so an unknown key is stored rather than
    // rejected.
    return QStringLiteral("org.gnome.desktop.a11y.interface");
}

// "true"/"false" are booleans, anything else an unsigned number, as the portal types them.
QVariant typed(const QString &text)
{
    if (text == QLatin1String("true") || text == QLatin1String("false"))
        return text == QLatin1String("true");
    // toUInt gives 0 for text that is not a number: "contrast=1" stores 1, "contrast=high" stores
    // 0.
    return QVariant::fromValue(text.toUInt());
}

class SettingsPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    explicit SettingsPortal(bool answers)
        : m_answers(answers)
    {
    }

    // KEY=VALUE; sends SettingChanged when `announce`.
    void set(const QString &assignment, bool announce)
    {
        const QString key = assignment.section(QLatin1Char('='), 0, 0);
        const QVariant value = typed(assignment.section(QLatin1Char('='), 1));
        // Must be joined the same way as in Read: "contrast=1" is stored under
        // "org.freedesktop.appearance contrast". A repeated key replaces the earlier value.
        m_values.insert(groupOf(key) + QLatin1Char(' ') + key, value);
        if (!announce)
            return;
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("SettingChanged"));
        // The signal carries the value in a single variant, unlike the reply of Read.
        signal << groupOf(key) << key << QVariant::fromValue(QDBusVariant(value));
        QDBusConnection::sessionBus().send(signal);
    }

public Q_SLOTS:
    // Like the real portal, the value comes wrapped in one variant more than the signature says.
    QDBusVariant Read(const QString &group, const QString &key)
    {
        if (!m_answers) {
            // Marking the reply as delayed keeps Qt from sending the returned value, so the caller
            // waits until its own timeout.
            setDelayedReply(true);
            return {};
        }
        const auto found = m_values.constFind(group + QLatin1Char(' ') + key);
        if (found == m_values.constEnd()) {
            // The error is the reply; the empty value returned after it is not sent.
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("Requested setting not found"));
            return {};
        }
        return QDBusVariant(QVariant::fromValue(QDBusVariant(*found)));
    }

private:
    bool m_answers;
    QHash<QString, QVariant> m_values;
};
}

int serveSettingsPortal(int argc, char **argv, bool answers)
{
    QCoreApplication application(argc, argv);
    SettingsPortal portal(answers);
    // Settings start after the program, role and mode arguments. They are stored before the name
    // is registered, so the first Read already finds them.
    for (int index = 3; index < argc; ++index)
        portal.set(QString::fromLocal8Bit(argv[index]), false);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(kPath, &portal, QDBusConnection::ExportAllSlots)
        || !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")))
        return 1;
    // Each line on standard input is a KEY=VALUE change, announced on the bus.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &portal, [&] {
        char buffer[256];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            // Stops the notifier from firing endlessly at the end of input; Read is still served.
            input.setEnabled(false);
            return;
        }
        pending.append(buffer, count);
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            portal.set(QString::fromUtf8(pending.left(end)), true);
            pending.remove(0, end + 1);
        }
        announce("changed");
    });
    announce("ready");
    return application.exec();
}

#include "SettingsPortal.moc"
