// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisFoundation/Scheduler.h>

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

// The recording shortcut as the user sees it: its availability with a label and an explanation,
// and the shortcut test, a check that the chosen gesture reaches the application on this keyboard
// without recording anything. The registration writes the availability, the controller reports
// completed gestures, the settings view opens and closes checks. Main thread.
//
// `changed()` is announced before a published value (availability, check, gestureVerified) is
// stored, as the session announces its fields.
class RecordingShortcutSetup : public QObject {
    Q_OBJECT

public:
    enum class Availability { off, chooseShortcut, configured, ready, permissionRequired, unavailable, interrupted };
    enum class Check { closed, listening, received, notDetected };

    // Suspends for the test check's pause; throws CancellationError when cancelled first.
    using Wait = std::function<QCoro::Task<void>(CancellationToken)>;

    explicit RecordingShortcutSetup(Wait wait);
    // Cancels the time-out of an open check.
    ~RecordingShortcutSetup() override;

    // The default wait: 12 seconds on `scheduler`, which must outlive the model.
    static std::shared_ptr<RecordingShortcutSetup> withDefaultWait(Scheduler &scheduler);

    const Wait &wait() const { return m_wait; }

    Availability availability() const { return m_availability; }
    void setAvailability(Availability availability);
    Check check() const { return m_check; }
    void setCheck(Check check);
    // A completed gesture reached the application since the shortcut was last armed or recorded.
    bool gestureVerified() const { return m_gestureVerified; }
    void setGestureVerified(bool verified);
    // Raised each time a check is closed or restarted.
    quint64 diagnosticGeneration() const { return m_diagnosticGeneration; }
    // Whether a check's time-out is running.
    bool hasTimeout() const { return m_timeout.has_value(); }

    bool isChecking() const { return m_check != Check::closed; }
    bool canCheck() const;
    QString statusLabel() const;
    QString explanation() const;

    // Closes the check, in a new test generation; its time-out no longer fires.
    void finishCheck();
    // One completed gesture: marks the shortcut verified, and answers whether an open check took
    // it (the caller then toggles nothing).
    bool receivedGesture();
    // Opens a check in a new test generation, which ends in `notDetected` when no gesture comes
    // before the wait does. Ignored unless `canCheck()`.
    void beginCheck();

Q_SIGNALS:
    void changed();

private:
    static QCoro::Task<void> awaitTimeout(QPointer<RecordingShortcutSetup> setup, Wait wait, quint64 generation,
        CancellationToken cancellation);
    void cancelTimeout();

    Wait m_wait;
    Availability m_availability = Availability::off;
    Check m_check = Check::closed;
    bool m_gestureVerified = false;
    quint64 m_diagnosticGeneration = 0;
    std::optional<CancellationSource> m_timeout;
};
