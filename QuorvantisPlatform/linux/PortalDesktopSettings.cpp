// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortalDesktopSettings.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QPalette>

#include <array>
#include <vector>
#include <utility>

namespace {
const QString kPortalDesktopSettingsService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalDesktopSettingsPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");

const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kInterfaceSettings = QStringLiteral("org.gnome.desktop.interface");
const QString kAccessibility = QStringLiteral("org.gnome.desktop.a11y.interface");

struct SettingKey {
    QString group;
    QString key;
};

const std::array<SettingKey, 4> kKeys { {
    { kAppearance, QStringLiteral("color-scheme") },
    { kAppearance, QStringLiteral("contrast") },
    { kInterfaceSettings, QStringLiteral("enable-animations") },
    { kAccessibility, QStringLiteral("high-contrast") },
} };

// The portal wraps a value in one variant more than its signature says (Read's reply is a
// variant holding the variant of the value); the signal does not. Both are unwrapped here.
QVariant unwrapped(QVariant value)
{
    while (value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

template<typename T>
std::optional<T> typed(const QVariant &value)
{
    if (value.metaType() != QMetaType::fromType<T>())
        return std::nullopt;
    return value.value<T>();
}
}

PortalDesktopSettings::PortalDesktopSettings(QDBusConnection bus, std::chrono::milliseconds timeout, QObject *parent)
    : DesktopSettings(parent)
    , m_bus(std::move(bus))
    // Read before the views set the application palette of their own.
    , m_platformPaletteDark(QGuiApplication::palette().color(QPalette::Window).lightnessF() < 0.5)
    , m_reduceTransparency(qEnvironmentVariable("QUORVANTIS_REDUCE_TRANSPARENCY") == QLatin1String("1"))
{
    if (m_bus.isConnected()) {
        // The slot takes the whole message: Qt 6.4 cannot connect a slot with a QDBusVariant
        // parameter before that type has been registered by name.
        m_bus.connect(kPortalDesktopSettingsService, kPortalDesktopSettingsPath, kInterface, QStringLiteral("SettingChanged"), this,
            SLOT(onSettingChanged(QDBusMessage)));
        readAll(timeout);
    }
    publish();
}

void PortalDesktopSettings::readAll(std::chrono::milliseconds timeout)
{
    // All four questions are asked at once, so a portal that does not answer costs the time-out
    // once, not four times.
    std::vector<QDBusPendingCall> calls;
    calls.reserve(kKeys.size());
    for (const SettingKey &setting : kKeys) {
        QDBusMessage read = QDBusMessage::createMethodCall(kPortalDesktopSettingsService, kPortalDesktopSettingsPath, kInterface, QStringLiteral("Read"));
        read << setting.group << setting.key;
        calls.push_back(m_bus.asyncCall(read, int(timeout.count())));
    }
    for (size_t index = 0; index < kKeys.size(); ++index) {
        QDBusPendingReply<QDBusVariant> reply(calls[index]);
        reply.waitForFinished();
        if (reply.isValid())
            store(kKeys[index].group, kKeys[index].key, reply.argumentAt(0));
    }
}

void PortalDesktopSettings::onSettingChanged(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() == 3 && store(arguments[0].toString(), arguments[1].toString(), arguments[2]))
        publish();
}

bool PortalDesktopSettings::store(const QString &group, const QString &key, const QVariant &value)
{
    const QVariant plain = unwrapped(value);
    if (group == kAppearance && key == QLatin1String("color-scheme"))
        m_values.colorScheme = typed<uint>(plain);
    else if (group == kAppearance && key == QLatin1String("contrast"))
        m_values.contrast = typed<uint>(plain);
    else if (group == kInterfaceSettings && key == QLatin1String("enable-animations"))
        m_values.enableAnimations = typed<bool>(plain);
    else if (group == kAccessibility && key == QLatin1String("high-contrast"))
        m_values.highContrast = typed<bool>(plain);
    else
        return false;
    return true;
}

void PortalDesktopSettings::publish()
{
    // color-scheme: 1 prefers dark, 2 prefers light, 0 has no preference (light here).
    const bool dark = m_values.colorScheme ? *m_values.colorScheme == 1 : m_platformPaletteDark;
    setAppearance({
        .colorScheme = dark ? ColorScheme::dark : ColorScheme::light,
        .reduceMotion = m_values.enableAnimations == false,
        .reduceTransparency = m_reduceTransparency,
        .increasedContrast = m_values.contrast == 1u || m_values.highContrast == true,
    });
}
