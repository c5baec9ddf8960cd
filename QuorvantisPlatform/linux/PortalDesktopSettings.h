// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/desktop/DesktopSettings.h>

#include <QDBusConnection>
#include <QDBusMessage>

#include <chrono>
#include <optional>

// The desktop settings from the XDG Settings portal on the session bus: the colour scheme and
// contrast of org.freedesktop.appearance, GNOME's enable-animations (off: Reduce Motion) and
// high-contrast. The constructor reads them once, waiting at most `timeout` in all, so that the
// first window already shows the right scheme; after that the portal's SettingChanged signal
// keeps them current. Without a portal every setting is off and the scheme follows the lightness
// of the platform palette's window colour. No desktop offers Reduce Transparency:
// QUORVANTIS_REDUCE_TRANSPARENCY=1 in the environment turns it on.
class PortalDesktopSettings final : public DesktopSettings {
    Q_OBJECT

public:
    explicit PortalDesktopSettings(QDBusConnection bus = QDBusConnection::sessionBus(),
        std::chrono::milliseconds timeout = std::chrono::milliseconds(250), QObject *parent = nullptr);

private Q_SLOTS:
    // SettingChanged(group, key, value).
    void onSettingChanged(const QDBusMessage &message);

private:
    // The settings as the portal last gave them; a key it did not give stays unset.
    struct PortalValues {
        std::optional<uint> colorScheme;
        std::optional<uint> contrast;
        std::optional<bool> enableAnimations;
        std::optional<bool> highContrast;
    };

    void readAll(std::chrono::milliseconds timeout);
    bool store(const QString &group, const QString &key, const QVariant &value);
    void publish();

    QDBusConnection m_bus;
    PortalValues m_values;
    bool m_platformPaletteDark;
    bool m_reduceTransparency;
};
