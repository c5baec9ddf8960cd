// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ActivationNotifications.h"

#include <QObject>
#include <QString>

#include <qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

// The launch-at-login row's model: whether the application starts when the user logs in, the way
// to change it, and what went wrong the last time. It reads the status when its row comes on
// screen, after each change, and at each activation of the application while the row stays there.
// Main thread.
class LaunchAtLoginSetup : public QObject {
    Q_OBJECT

public:
    enum class Status {
        // Not read yet.
        unchecked,
        disabled,
        enabled,
        // Registered, but the desktop waits for the user to allow it.
        requiresApproval,
        // On, but the desktop cannot find what it would start.
        notFound,
        // Launch at login cannot be told or changed for this copy.
        unavailable,
    };

    using ReadStatus = std::function<Status()>;
    // Registers or unregisters; throws when it could not.
    using Change = std::function<QCoro::Task<void>()>;

    // Stores the operations; nothing is read here.
    LaunchAtLoginSetup(ReadStatus readStatus, Change registerItem, Change unregisterItem, std::function<void()> openSettings,
        std::shared_ptr<ActivationNotifications> notifications);

    // This copy's XDG autostart entry; its startup-applications settings, else the autostart folder.
    static std::shared_ptr<LaunchAtLoginSetup> system();
    // An in-memory status that starts disabled; changes never fail.
    static std::shared_ptr<LaunchAtLoginSetup> preview();

    Status status() const { return m_status; }
    bool isUpdating() const { return m_isUpdating; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    bool isEnabled() const { return m_status == Status::enabled; }
    // The sentence under the row's title for the current status.
    QString explanation() const;
    // Whether the activation subscription is held (its row is on screen).
    bool isObservingActivation() const { return m_activation.has_value(); }

    // Reads the status, unless an update runs.
    void refresh();
    // Registers (`enabled`) or unregisters when the status read first asks for it, then reads the
    // status again. Returns at once while another update runs: `isUpdating` is the only guard.
    QCoro::Task<void> setEnabled(bool enabled);
    // Opens the desktop's startup applications, unless an update runs.
    void openSettings();
    // The row came on screen: reads, and holds one activation subscription.
    void appeared();
    // The row left the screen: drops the subscription, and with it any read it queued.
    void disappeared();

Q_SIGNALS:
    void changed();

private:
    // Reads the status; another status than the one held clears the error line.
    void updateStatus();
    void setUpdating(bool updating);

    Status m_status = Status::unchecked;
    bool m_isUpdating = false;
    std::optional<QString> m_errorMessage;
    ReadStatus m_readStatus;
    Change m_register;
    Change m_unregister;
    std::function<void()> m_openPane;
    std::shared_ptr<ActivationNotifications> m_notifications;
    std::optional<ActivationSubscription> m_activation;
};
