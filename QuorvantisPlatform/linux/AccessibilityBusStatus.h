// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QVariantMap>

#include <atomic>

// The desktop's accessibility switch, `IsEnabled` of org.a11y.Status on the accessibility bus
// launcher: while it is off, toolkits such as Qt do not show their widgets on the accessibility
// bus. The value is read once, when the status is first used, and then follows the launcher's
// change announcements, so that asking it never waits on the bus; each change is announced in
// turn. Any thread may ask.
class AccessibilityBusStatus final : public QObject {
    Q_OBJECT

public:
    static AccessibilityBusStatus &shared();

    // False while the launcher cannot be reached.
    bool isEnabled() const { return m_enabled.load(); }

    // Switches accessibility on; true when the launcher accepted it.
    bool enable();

Q_SIGNALS:
    // The value of isEnabled() changed.
    void enabledChanged();

private:
    AccessibilityBusStatus();
    void readEnabled();
    void setEnabled(bool enabled);

private Q_SLOTS:
    void onPropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);
    void onLauncherGone();

private:
    std::atomic<bool> m_enabled = false;
};
