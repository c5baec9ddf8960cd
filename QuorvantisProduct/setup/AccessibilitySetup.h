// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ActivationNotifications.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The Accessibility-access row's model: whether this process may paste into other applications,
// and the way to turn that on. It probes when its row comes on screen and again at each activation
// of the application while the row stays there, so a change made elsewhere shows on return.
// Main thread.
class AccessibilitySetup : public QObject {
    Q_OBJECT

public:
    enum class Status { unchecked, enabled, notEnabled };

    // `checkTrust` answers whether the process is trusted; `openSettings` tries to get the trust
    // turned on and answers whether it did. Nothing is probed here.
    AccessibilitySetup(std::function<bool()> checkTrust, std::function<bool()> openSettings,
        std::shared_ptr<ActivationNotifications> notifications);

    // Bound to the desktop: the trust test of the X display and accessibility bus, and a request
    // that switches the desktop's accessibility support on (Linux has no settings pane to open).
    static std::shared_ptr<AccessibilitySetup> system();
    // Both operations answer false.
    static std::shared_ptr<AccessibilitySetup> preview();

    Status status() const { return m_status; }
    // What to do by hand after `openSettings()` failed; only a later successful one clears it.
    const std::optional<QString> &settingsError() const { return m_settingsError; }
    // The sentence under the row's title for the current status.
    QString explanation() const;
    // Whether the activation subscription is held (its row is on screen).
    bool isObservingActivation() const { return m_activation.has_value(); }

    // Probes the trust; leaves `settingsError` alone.
    void refresh();
    // Tries to turn the trust on: a failure leaves `status` alone, a success probes again.
    void openSettings();
    // The row came on screen: probes, and holds one activation subscription.
    void appeared();
    // The row left the screen: drops the subscription, and with it any probe it queued.
    void disappeared();

Q_SIGNALS:
    void changed();

private:
    std::function<bool()> m_checkTrust;
    std::function<bool()> m_openSettings;
    std::shared_ptr<ActivationNotifications> m_notifications;
    Status m_status = Status::unchecked;
    std::optional<QString> m_settingsError;
    std::optional<ActivationSubscription> m_activation;
};
