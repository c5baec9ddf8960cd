// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccessibilityBusStatus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QtDebug>

namespace {
const QString kService = QStringLiteral("org.a11y.Bus");
const QString kPath = QStringLiteral("/org/a11y/bus");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kStatus = QStringLiteral("org.a11y.Status");
const QString kIsEnabled = QStringLiteral("IsEnabled");
// The launcher answers from its own loop and never waits on us; on a loaded machine it may still
// take a while to be scheduled, and a switch that timed out left the first paste copy-only.
constexpr int kLauncherTimeoutMs = 2000;

// Names the interface and the property, which is all that Get takes; enable() appends the value as
// the third argument that Set needs.
QDBusMessage propertyCall(const QString &method)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kProperties, method);
    call << kStatus << kIsEnabled;
    return call;
}
}

AccessibilityBusStatus &AccessibilityBusStatus::shared()
{
    // Never deleted, so no static destructor tears it down while another thread may still ask. The
    // language makes the first use of a local static safe from several threads at once.
    static AccessibilityBusStatus *status = new AccessibilityBusStatus;
    return *status;
}

AccessibilityBusStatus::AccessibilityBusStatus()
{
    // The first use may come from a worker thread. Slots run in the event loop of the object's
    // thread, so it is moved to the application's.
    if (QCoreApplication::instance())
        moveToThread(QCoreApplication::instance()->thread());
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Subscribed before the first read below, so that a switch thrown between the two is still
    // heard.
    bus.connect(kService, kPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
    auto *watcher = new QDBusServiceWatcher(kService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this, &AccessibilityBusStatus::onLauncherGone);
    connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, &AccessibilityBusStatus::readEnabled);
    readEnabled();
}

// Blocks for up to kLauncherTimeoutMs. An error, a timeout or an empty reply counts as off.
void AccessibilityBusStatus::readEnabled()
{
    const QDBusMessage reply = QDBusConnection::sessionBus().call(propertyCall(QStringLiteral("Get")), QDBus::Block,
                                                                  kLauncherTimeoutMs);
    setEnabled(reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
               && reply.arguments().constFirst().value<QDBusVariant>().variant().toBool());
}

void AccessibilityBusStatus::setEnabled(bool enabled)
{
    // Comparing and storing are one atomic step, so of two threads that bring the same new value
    // only one announces it. After enable() has stored true, the launcher's own announcement of
    // true finds true and emits nothing.
    if (m_enabled.exchange(enabled) != enabled)
        Q_EMIT enabledChanged();
}

bool AccessibilityBusStatus::enable()
{
    QDBusMessage set = propertyCall(QStringLiteral("Set"));
    set << QVariant::fromValue(QDBusVariant(true));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(set, QDBus::Block, kLauncherTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qWarning("Could not switch accessibility on: %s", qPrintable(reply.errorMessage()));
        return false;
    }
    // Stored without waiting for the launcher's signal, which arrives only through the event loop;
    // a refused call above leaves the value as it was.
    setEnabled(true);
    return true;
}

void AccessibilityBusStatus::onPropertiesChanged(const QString &interface, const QVariantMap &changed,
                                                 const QStringList &invalidated)
{
    // The subscription covers the object path, where other interfaces may announce properties too.
    if (interface != kStatus)
        return;
    if (const auto value = changed.find(kIsEnabled); value != changed.end())
        setEnabled(value->toBool());
    else if (invalidated.contains(kIsEnabled))
        readEnabled();
}

void AccessibilityBusStatus::onLauncherGone()
{
    setEnabled(false);
}
