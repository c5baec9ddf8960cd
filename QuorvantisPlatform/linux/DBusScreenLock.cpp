// SPDX-License-Identifier: GPL-3.0-or-later
#include "DBusScreenLock.h"

#include <QDBusMessage>

#include <limits>
#include <utility>

namespace {
const QString kDBusScreenLockService = QStringLiteral("org.freedesktop.ScreenSaver");
}

DBusScreenLock::DBusScreenLock(QDBusConnection bus, std::chrono::milliseconds timeout)
    : m_bus(std::move(bus))
    , m_timeout(timeout)
{
}

ScreenLockState DBusScreenLock::state() const
{
    if (!m_bus.isConnected())
        return {};
    const QDBusMessage call = QDBusMessage::createMethodCall(
        kDBusScreenLockService, QStringLiteral("/org/freedesktop/ScreenSaver"), kDBusScreenLockService, QStringLiteral("GetActive"));
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, int(m_timeout.count()));
    const QList<QVariant> arguments = reply.arguments();
    if (reply.type() != QDBusMessage::ReplyMessage || arguments.size() != 1
        || arguments.first().metaType() != QMetaType::fromType<bool>())
        return {};
    if (!arguments.first().toBool())
        return { ScreenLockState::Kind::unlocked, std::nullopt };
    return { ScreenLockState::Kind::locked, lockerPid() };
}

std::optional<qint32> DBusScreenLock::lockerPid() const
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("GetConnectionUnixProcessID"));
    call << kDBusScreenLockService;
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, int(m_timeout.count()));
    const QList<QVariant> arguments = reply.arguments();
    if (reply.type() != QDBusMessage::ReplyMessage || arguments.size() != 1
        || arguments.first().metaType() != QMetaType::fromType<uint>())
        return std::nullopt;
    // A process id that does not fit 32 signed bits names no process we could report.
    const uint pid = arguments.first().toUInt();
    if (pid == 0 || pid > uint(std::numeric_limits<qint32>::max()))
        return std::nullopt;
    return qint32(pid);
}
