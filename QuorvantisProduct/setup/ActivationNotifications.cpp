// SPDX-License-Identifier: GPL-3.0-or-later
#include "ActivationNotifications.h"

#include <QuorvantisFoundation/MainThread.h>

#include <QGuiApplication>

#include <utility>

namespace {
// Turns the application's change to the active state into a signal, and lets a setup model run a
// step after it. The signal posts each step to the main loop. A shared flag, owned by the returned
// subscription and only watched by the connection, decides when the step's turn comes whether it
// still runs, so ending the subscription stops later signals and steps already waiting.
class ApplicationActivationNotifications final : public ActivationNotifications {
public:
    ApplicationActivationNotifications()
    {
        if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
            connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive)
                    Q_EMIT didBecomeActive();
            });
        }
    }
};
}

std::shared_ptr<ActivationNotifications> ActivationNotifications::application()
{
    return std::make_shared<ApplicationActivationNotifications>();
}

ActivationSubscription ActivationNotifications::subscribe(QObject &receiver, std::function<void()> step)
{
    auto held = std::make_shared<bool>();
    // The receiver is the connection's context: the subscription never keeps it alive, and its
    // queued steps are dropped with it.
    QMetaObject::Connection connection = connect(this, &ActivationNotifications::didBecomeActive, &receiver,
        [receiver = &receiver, held = std::weak_ptr<bool>(held), step = std::move(step)] {
            // The posted step carries only the weak pointer: if the row is hidden between the
            // activation and this turn, the pointer has expired and the step is skipped.
            postToMainThread(receiver, [held, step] {
                if (!held.expired())
                    step();
            });
        });
    return ActivationSubscription(std::move(connection), std::move(held));
}

ActivationSubscription::ActivationSubscription(QMetaObject::Connection connection, std::shared_ptr<bool> held)
    : m_connection(std::move(connection))
    , m_held(std::move(held))
{
}

// Empties the connection in `other`, so that its destructor does not disconnect the subscription
// it has just given away.
ActivationSubscription::ActivationSubscription(ActivationSubscription &&other) noexcept
    : m_connection(std::exchange(other.m_connection, {}))
    , m_held(std::move(other.m_held))
{
}

ActivationSubscription &ActivationSubscription::operator=(ActivationSubscription &&other) noexcept
{
    if (this != &other) {
        // Ends the subscription held so far, whose connection would otherwise stay in place with
        // no owner to disconnect it.
        end();
        m_connection = std::exchange(other.m_connection, {});
        m_held = std::move(other.m_held);
    }
    return *this;
}

ActivationSubscription::~ActivationSubscription()
{
    end();
}

void ActivationSubscription::end()
{
    QObject::disconnect(m_connection);
    m_held.reset();
}
