// SPDX-License-Identifier: GPL-3.0-or-later
#include "StatusNotifierTray.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace {
const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
}

StatusNotifierTray::StatusNotifierTray(QDBusConnection bus, QObject *parent)
    : SystemTray(parent)
    , m_bus(std::move(bus))
    , m_watcher(kWatcher, m_bus, QDBusServiceWatcher::WatchForOwnerChange)
{
    // Subscribed before the first question, so that no registration falls in between.
    m_bus.connect(kWatcher, kWatcherPath, kWatcher, QStringLiteral("StatusNotifierHostRegistered"), this,
                  SLOT(onHostRegistered()));
    m_bus.connect(kWatcher, kWatcherPath, kWatcher, QStringLiteral("StatusNotifierHostUnregistered"), this,
                  SLOT(onHostUnregistered()));
    m_bus.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                  QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), this,
                  SLOT(onNameOwnerChanged(QString, QString, QString)));
    connect(&m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &oldOwner, const QString &newOwner) { onOwnerChanged(oldOwner, newOwner); });
    readHostRegistered();
}

void StatusNotifierTray::onHostRegistered()
{
    // A later answer to an earlier question must not take it back.
    ++m_question;
    setAvailable(true);
}

void StatusNotifierTray::onHostUnregistered()
{
    // Other hosts may remain.
    readHostRegistered();
}

void StatusNotifierTray::onNameOwnerChanged(const QString &name, const QString &, const QString &newOwner)
{
    // A client that left (its unique name gone) may have been the last host.
    if (isAvailable() && newOwner.isEmpty() && name.startsWith(QLatin1Char(':')))
        readHostRegistered();
}

void StatusNotifierTray::onOwnerChanged(const QString &oldOwner, const QString &newOwner)
{
    // The items of the old watcher went with it.
    if (!oldOwner.isEmpty()) {
        ++m_question;
        setAvailable(false);
    }
    if (!newOwner.isEmpty())
        readHostRegistered();
}

void StatusNotifierTray::readHostRegistered()
{
    const quint64 question = ++m_question;
    QDBusMessage call = QDBusMessage::createMethodCall(kWatcher, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << kWatcher << QStringLiteral("IsStatusNotifierHostRegistered");
    auto *pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, question](QDBusPendingCallWatcher *answered) {
        answered->deleteLater();
        if (question != m_question)
            return;
        const QDBusPendingReply<QDBusVariant> reply = *answered;
        // No watcher, or one that cannot tell: no tray.
        setAvailable(!reply.isError() && reply.value().variant().toBool());
    });
}
