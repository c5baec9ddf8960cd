// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <functional>
#include <memory>

class ActivationSubscription;

// Where the setup models hear that the application became active again, the moment a person may
// have changed a desktop setting elsewhere and come back. Main thread.
class ActivationNotifications : public QObject {
    Q_OBJECT

public:
    // The running application's: each change of its state to active. Without a GUI application
    // nothing is ever announced.
    static std::shared_ptr<ActivationNotifications> application();

    // Runs `step` on a later turn of the main loop after each activation, only while `receiver`
    // exists and the returned subscription is held; dropping it also drops the steps it queued.
    [[nodiscard]] ActivationSubscription subscribe(QObject &receiver, std::function<void()> step);

Q_SIGNALS:
    void didBecomeActive();

protected:
    ActivationNotifications() = default;
};

// A held subscription to the activations; destroying it ends the subscription.
class ActivationSubscription {
public:
    ActivationSubscription(QMetaObject::Connection connection, std::shared_ptr<bool> held);
    ActivationSubscription(ActivationSubscription &&other) noexcept;
    ActivationSubscription &operator=(ActivationSubscription &&other) noexcept;
    ActivationSubscription(const ActivationSubscription &) = delete;
    ActivationSubscription &operator=(const ActivationSubscription &) = delete;
    ~ActivationSubscription();

private:
    void end();

    QMetaObject::Connection m_connection;
    std::shared_ptr<bool> m_held;
};
