// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ProductUpdaterBackend.h"
#include "TerminationReply.h"

#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisFoundation/Scheduler.h>
#include <QuorvantisFoundation/SharedTask.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

class ProductSession;

// Between the session and the application's updater. It decides at construction whether this
// copy may update itself, admits an update check only while the session is idle, holds a ready
// installation back until current work has finished, publishes what the windows show of updates,
// and runs the quit handshake: every request to quit passes through requestTermination(), which
// lets the session save its state before the process may end. Main thread only.
//
// Published state: every value with a getter is stored and then announced on `changed()`. The
// views' members are virtual so that the views' tests answer in its place.
class ProductUpdaterCoordinator : public QObject {
    Q_OBJECT

public:
    // What the update set-up of this copy came to.
    struct UpdatesRefused { }; // the build's update configuration does not let it update itself
    struct UpdaterStartFailed { }; // configured, but the updater could not be started
    using BackendStart = std::variant<UpdatesRefused, UpdaterStartFailed, std::unique_ptr<ProductUpdaterBackend>>;
    // Checks the build's update configuration (refused for a preview session) and starts the
    // updater over the coordinator, which it may only hold weakly.
    using BackendFactory = std::function<BackendStart(ProductUpdaterCoordinator &coordinator, bool isPreview)>;
    // The pause between two looks at the session's idleness; throws CancellationError when the
    // token is cancelled. Called anew for every pause, so a copy of it runs.
    using IdleWait = std::function<QCoro::Task<void>(CancellationToken token)>;

    static constexpr std::chrono::milliseconds availabilityPollInterval { 500 };
    static constexpr std::chrono::milliseconds idlePollInterval { 250 };

    // Keeps `session` weakly. When `makeBackend` starts the updater, the availability of a check is
    // polled on `scheduler` for as long as the coordinator lives. Both must outlive it.
    ProductUpdaterCoordinator(ProductSession &session, Scheduler &scheduler, const BackendFactory &makeBackend,
                              QObject *parent = nullptr);
    ~ProductUpdaterCoordinator() override;

    // A pause of idlePollInterval on the scheduler; tests put their own in its place.
    IdleWait waitForIdle;

    // ---- What the views read. The updater was started.
    virtual bool isAvailable() const;
    // The last status or error sentence; none before any.
    virtual std::optional<QString> message() const;
    // The updater has reported a version to install.
    virtual bool hasAvailableUpdate() const;
    // A check the user asks for would start now: updates are available, no installation waits,
    // the session is idle and not preparing to quit, and the updater itself may start one.
    virtual bool canCheck() const;
    // The updater's scheduled-check setting; false without an updater.
    virtual bool automaticallyChecks() const;
    // Writes the setting only while the session is idle and not preparing to quit, then
    // announces, so that a control bound to it reads the actual value back.
    virtual void setAutomaticallyChecks(bool checks);
    // Starts a check when canCheck(), else sets the busy sentence as the message.
    virtual void checkForUpdates();

    const std::optional<QString> &availableUpdateVersion() const { return m_availableUpdateVersion; }
    bool isWaitingToInstall() const { return m_isWaitingToInstall; }

    // ---- What the updater asks and reports.
    // Throws ProductUpdateError `busy` unless updates are available, no installation waits and the
    // session is idle and not preparing to quit. Asked before every check and before a found
    // update goes ahead.
    void admitUpdateCheck() const;
    // The updater found `version`; an empty one counts as none.
    void foundUpdate(const QString &version);
    // No update was found, or the user skipped it.
    void clearAvailableUpdateVersion();
    // Holds the installation back until the session is idle, then calls `install` once. While one
    // is held back, another is dropped uncalled.
    void postponeInstallation(std::function<void()> install);
    // The end of every update cycle: a held-back installation is dropped uncalled; a failed cycle
    // also forgets the found version and says so.
    void updateCycleFinished(bool failed);

    // ---- The quit handshake.
    // `now` once the session has prepared for termination; `later` while it prepares, the reply
    // then telling (once, on the main thread) whether the process may end. A quit asked for while
    // work is in flight is not lost: it is answered `later` too and waits (the busy sentence is
    // the session's error message meanwhile) until nothing would be lost by quitting, checked every
    // idlePollInterval, then prepares. A sign-in that waits on the browser is cancelled rather than
    // waited for. `cancel` only without a session, or while it already prepares on someone else's
    // behalf. Only the request that started the wait or the preparation gets a reply.
    TerminationReply requestTermination(std::function<void(bool)> reply);
    // A quit asked for waits for work in flight to end.
    bool isTerminationWaiting() const { return m_isTerminationWaiting; }

Q_SIGNALS:
    // Something the views show may have changed; they read the members again.
    void changed();

protected:
    // A coordinator of no session and no updater, for doubles that answer the views' members
    // themselves.
    explicit ProductUpdaterCoordinator(QObject *parent = nullptr);

private:
    template<typename T, typename U>
    void publish(T &field, U &&value)
    {
        field = std::forward<U>(value);
        Q_EMIT changed();
    }
    void setMessage(std::optional<QString> message);
    bool admitsUpdateCheck() const;
    void pollAvailability();
    static QCoro::Task<void> installWhenIdle(QPointer<ProductUpdaterCoordinator> coordinator, CancellationToken token);
    // One pause of `wait`, a copy that outlives a coordinator released meanwhile; false when it
    // ended otherwise than by its time passing (its token cancelled).
    static QCoro::Task<bool> pauseForIdle(IdleWait wait, CancellationToken token);
    // Waits while the quit waits; whether the session then began to terminate.
    static QCoro::Task<bool> waitToTerminate(QPointer<ProductUpdaterCoordinator> coordinator,
                                             QPointer<ProductSession> session, CancellationToken token);
    static QCoro::Task<void> prepareForTermination(QPointer<ProductUpdaterCoordinator> coordinator,
                                                   QPointer<ProductSession> session, std::function<void(bool)> reply,
                                                   CancellationToken token);

    bool m_isAvailable = false;
    std::optional<QString> m_availableUpdateVersion;
    bool m_isWaitingToInstall = false;
    std::optional<QString> m_message;

    QPointer<ProductSession> m_session;
    std::unique_ptr<ProductUpdaterBackend> m_backend;
    std::function<void()> m_pendingInstall;
    // Cancels the task that waits for the session to become idle.
    std::optional<CancellationSource> m_pendingInstallTask;
    std::optional<SharedTask<void>> m_terminationTask;
    bool m_isTerminationWaiting = false;
    // Ends the waiting quit's pause when the coordinator goes.
    CancellationSource m_terminationWaitCancellation;
    // Set once the session has prepared for termination; never cleared.
    bool m_terminationReady = false;
    ScheduledTimer m_availabilityObservation;
    // The canCheck() last announced by the poll.
    bool m_previousAvailability = false;
};
