// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FunctionKeyEventSource.h"
#include "FunctionKeyTapFilter.h"

#include <QuorvantisPlatform/SleepNotifications.h>
#include <QuorvantisPlatform/tapkey/FunctionKeyTapDriver.h>
#include <QuorvantisProduct/setup/ActivationNotifications.h>

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

// The tap key's event source over a tap driver: it keeps the driver installed while it is started
// and allowed to run, runs every input through its `FunctionKeyTapFilter`, and tells its handler
// what the filter decided. A missing permission, a tap that cannot be installed, sleep or a tap
// the system stopped remove the tap and tell the handler `chord`; the next activation of the
// application or wake of the computer installs it again. A change of the trust is acted on when it
// is announced: the status follows the desktop's accessibility support as it is switched off and
// on. Main thread; destroying the source stops it.
class SystemFunctionKeyEventSource final : public QObject, public FunctionKeyEventSource {
    Q_OBJECT

public:
    // Calls the function it is given on the receiver's thread after each change of the trust, while
    // the receiver exists and the connection is kept.
    using TrustWatch = std::function<QMetaObject::Connection(QObject &receiver, std::function<void()> changed)>;

    // `checkTrust` answers whether the process may observe the keyboard.
    SystemFunctionKeyEventSource(std::unique_ptr<FunctionKeyTapDriver> tap, std::function<bool()> checkTrust,
        TrustWatch watchTrust, std::shared_ptr<ActivationNotifications> notifications,
        std::shared_ptr<SleepNotifications> sleepNotifications);
    ~SystemFunctionKeyEventSource() override;

    FunctionKeyEventSourceStatus status() const override { return m_status; }
    void setStatusDidChange(StatusDidChange statusDidChange) override { m_statusDidChange = std::move(statusDidChange); }
    void start(Handler handler) override;
    void stop() override;

    const FunctionKeyTapFilter &filter() const { return m_filter; }

private:
    FunctionKeyTapDecision receive(const FunctionKeyInput &input, quint64 generation);
    void refresh();
    void interrupt(FunctionKeyEventSourceStatus status);
    void setStatus(FunctionKeyEventSourceStatus status);

    FunctionKeyEventSourceStatus m_status = FunctionKeyEventSourceStatus::stopped;
    StatusDidChange m_statusDidChange;
    std::unique_ptr<FunctionKeyTapDriver> m_tap;
    std::function<bool()> m_checkTrust;
    TrustWatch m_watchTrust;
    std::shared_ptr<ActivationNotifications> m_notifications;
    std::shared_ptr<SleepNotifications> m_sleepNotifications;
    std::optional<ActivationSubscription> m_activation;
    QMetaObject::Connection m_trustChange;
    QMetaObject::Connection m_sleep;
    QMetaObject::Connection m_wake;
    Handler m_handler;
    quint64 m_generation = 0;
    FunctionKeyTapFilter m_filter;
};
