// SPDX-License-Identifier: GPL-3.0-or-later
// The global triggers an engine with global handlers owns, its permission requests and the
// desktop settings pages it opens.
//
// The recording shortcut lives in the global-shortcut package under kRecordingShortcutName; F5
// without modifiers is stored when none is. The hold key stands in for the Fn key: `fnKey` is its
// trigger, `useFnKey` its setting and m_fnMonitor its monitor. Both are held to record. The package
// calls its handlers on the main thread, the monitor its callbacks on a later turn of the
// scheduler's (main) thread, and the health check runs there too; each holds the engine weakly.
#include "RecordingEngine.h"

#include <QuorvantisLib/trigger/ReservedShortcuts.h>

#include <QuorvantisPlatform/desktop/DesktopSettingsOpener.h>
#include <QuorvantisPlatform/shortcuts/GlobalShortcuts.h>
#include <QuorvantisPlatform/shortcuts/KeySymbols.h>

#include <QuorvantisFoundation/MainThread.h>

// The stored combination, both handlers and the enable and disable calls are looked up by this
// name; under another string, a combination stored earlier would no longer be found.
const QString RecordingEngine::kRecordingShortcutName = QStringLiteral("toggleRecording");

namespace {

constexpr std::chrono::seconds kFnMonitorHealthInterval(5);
// Both pane names are keys that openPrivacySettings() compares against. The desktop is not handed
// these strings: the settings opener takes a Page value instead.
const QString kMicrophonePane = QStringLiteral("Privacy_Microphone");
const QString kAccessibilityPane = QStringLiteral("Privacy_Accessibility");

QString flagText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// How the bindings line writes a stored shortcut: its keysym and modifier mask in decimal, under
// the tokens the log has always used for them.
QString renderedShortcut(const KeyCombination &shortcut)
{
    // A keysym of 97 with modifier mask 4 is written as "carbonKeyCode=97 carbonModifiers=4".
    return QStringLiteral("carbonKeyCode=%1 carbonModifiers=%2").arg(shortcut.keysym).arg(shortcut.modifiers);
}

} // namespace

// Installation.

void RecordingEngine::installGlobalTriggers()
{
    // May be null. The shortcut steps are then skipped, while the hold-key monitor, the health
    // timer and the status are still set up.
    GlobalShortcuts *const shortcuts = m_operations.globalShortcuts.get();
    // Stored only when the package has no combination under the name, so a shortcut the user chose
    // is kept.
    if (shortcuts && !shortcuts->combination(kRecordingShortcutName))
        shortcuts->setCombination(kRecordingShortcutName, KeyCombination{*keysymForQtKey(Qt::Key_F5), 0});
    // Runs before the bindings line is logged, because that line prints the blocked reason this
    // call sets or clears.
    refreshHotkeyDiagnostics();
    // Written before the monitor is started below, so fnMonitorRunning shows the state from before
    // this installation's start attempt.
    logResolvedTrigger();
    // The callbacks are in place before updateFnMonitor() may start the monitor, so a first press
    // finds its handler.
    m_fnMonitor.setOnFnKeyDown(weakHandler(&RecordingEngine::fnKeyDown));
    m_fnMonitor.setOnFnKeyUp(weakHandler(&RecordingEngine::fnKeyUp));
    // With false, a failed start at installation does not ask for Accessibility trust; the health
    // check passes true when it retries.
    updateFnMonitor(false);
    if (shortcuts) {
        shortcuts->addKeyDownHandler(kRecordingShortcutName, weakHandler(&RecordingEngine::shortcutKeyDown));
        shortcuts->addKeyUpHandler(kRecordingShortcutName, weakHandler(&RecordingEngine::shortcutKeyUp));
        // Enabled last, once both handlers are attached, so a press cannot arrive without the
        // release handler that ends it.
        shortcuts->enable({kRecordingShortcutName});
    }
    m_permissionRetryTimer = m_scheduler.scheduleRepeating(kFnMonitorHealthInterval,
                                                           weakHandler(&RecordingEngine::refreshFnMonitorHealth));
    updateStatus();
}

void RecordingEngine::releaseGlobalTriggers()
{
    // An engine without global handlers must leave the shortcut alone: it may still be enabled for
    // another engine.
    if (m_installsGlobalHandlers && m_operations.globalShortcuts)
        m_operations.globalShortcuts->disable({kRecordingShortcutName});
}

std::function<void()> RecordingEngine::weakHandler(void (RecordingEngine::*handler)())
{
    // The closure holds a QPointer and not `this`, so a call that comes after the engine's
    // destruction finds null and does nothing. The check and the call are not split by a thread
    // switch, since both happen on the main thread.
    return [engine = QPointer<RecordingEngine>(this), handler] {
        if (RecordingEngine *const alive = engine.data())
            (alive->*handler)();
    };
}

// Presses and releases.

void RecordingEngine::shortcutKeyDown()
{
    // A held key repeats its press: only the first one counts.
    if (m_keyboardShortcutIsDown)
        return;
    // Set before the start is tried and kept even if the start is refused: repeats of a held key
    // then do not try again, and the user has to release the key first.
    m_keyboardShortcutIsDown = true;
    startFromTrigger(RecordingTrigger::keyboardShortcut);
}

void RecordingEngine::shortcutKeyUp()
{
    // A release without a counted press has nothing to end.
    if (!m_keyboardShortcutIsDown)
        return;
    m_keyboardShortcutIsDown = false;
    handleTriggerRelease(RecordingTrigger::keyboardShortcut);
}

void RecordingEngine::fnKeyDown()
{
    // Follows the key even while `useFnKey` is off; the setting decides only whether the press
    // starts a recording.
    m_fnKeyIsDown = true;
    if (m_useFnKey)
        startFromTrigger(RecordingTrigger::fnKey);
}

void RecordingEngine::fnKeyUp()
{
    m_fnKeyIsDown = false;
    if (m_useFnKey)
        handleTriggerRelease(RecordingTrigger::fnKey);
}

void RecordingEngine::startFromTrigger(RecordingTrigger trigger)
{
    // Both keys pass through this one check. A refused press changes nothing and leaves a log line
    // with the states that can explain it.
    if (canStartRecording())
        startRecording(trigger, RecordingPasteTargetSelection::frozen(std::nullopt));
    else
        logIgnoredTrigger(trigger);
}

void RecordingEngine::handleTriggerRelease(RecordingTrigger trigger)
{
    // A manual capture, or one another trigger started, is not this release's to stop.
    if (m_activeTrigger != trigger)
        return;
    // The release has two meanings. Once audio is being recorded it stops and transcribes; before
    // that the start is still pending and is cancelled, so a quick tap does not leave a recording
    // running with no key held.
    if (m_isRecording) {
        stopAndTranscribe();
        return;
    }
    log(toString(trigger) + QStringLiteral(" released before audio started; cancelling pending start"));
    cancelPendingStart();
}

// Diagnostics.

std::optional<KeyCombination> RecordingEngine::storedRecordingShortcut() const
{
    const GlobalShortcuts *const shortcuts = m_operations.globalShortcuts.get();
    return shortcuts ? shortcuts->combination(kRecordingShortcutName) : std::nullopt;
}

// Needs the shortcut package, which is dereferenced unchecked. Callers meet this by passing a
// combination from storedRecordingShortcut(), which is empty without the package.
bool RecordingEngine::isSystemReserved(const KeyCombination &shortcut) const
{
    return systemReservedShortcuts(*m_operations.globalShortcuts, {shortcut})
        .contains(ReservedShortcut{shortcut.keysym, shortcut.modifiers});
}

QString RecordingEngine::fnKeyBlockedReason() const
{
    return holdKeyDisplayName(m_operations.holdKeyName)
           + QStringLiteral(" needs Accessibility: turn on your desktop's accessibility support");
}

void RecordingEngine::refreshHotkeyDiagnostics()
{
    const std::optional<KeyCombination> stored = storedRecordingShortcut();
    if (!stored || !isSystemReserved(*stored)) {
        // Clears the reason of the hotkey source alone; one set by the hold key or by a delivery
        // stays.
        setBlockedReason(std::nullopt, BlockedReasonSource::hotkey);
        return;
    }
    log(QStringLiteral("trigger blocked: hotkey collides with an enabled system shortcut [%1, %2]")
            .arg(stored->keysym)
            .arg(stored->modifiers));
    setBlockedReason(QStringLiteral("Another application already uses this shortcut \u2014 pick another in "
                                    "Settings > Recording Shortcut"),
                     BlockedReasonSource::hotkey);
}

void RecordingEngine::updateFnMonitor(bool allowAutomaticPrompt)
{
    if (!m_installsGlobalHandlers)
        return;
    if (!m_useFnKey) {
        // Turning the setting off stops the monitor and drops its reason, which would otherwise go
        // on describing a key no longer in use.
        m_fnMonitor.stop();
        setBlockedReason(std::nullopt, BlockedReasonSource::fnKey);
        return;
    }
    const bool started = m_fnMonitor.start();
    log(QStringLiteral("fn monitor start ok=") + flagText(started));
    if (started) {
        setBlockedReason(std::nullopt, BlockedReasonSource::fnKey);
        return;
    }
    if (allowAutomaticPrompt) {
        // The result is only logged. Even if trust was just granted, the monitor is not started
        // again in this call; the next health check does that.
        const AccessibilityTrustResult trust = m_operations.protectedOperationTrust();
        log(QStringLiteral("fn monitor accessibility trusted=%1 prompted=%2")
                .arg(flagText(trust.trusted), flagText(trust.didPrompt)));
    }
    const QString reason = fnKeyBlockedReason();
    log(QStringLiteral("trigger blocked: ") + reason);
    setBlockedReason(reason, BlockedReasonSource::fnKey);
}

void RecordingEngine::refreshTriggerDiagnostics()
{
    // Without global handlers there is no trigger to diagnose, so only the status is brought up to
    // date.
    if (!m_installsGlobalHandlers) {
        updateStatus();
        return;
    }
    refreshHotkeyDiagnostics();
    updateStatus();
    logResolvedTrigger();
}

void RecordingEngine::logResolvedTrigger()
{
    if (!m_installsGlobalHandlers)
        return;
    const std::optional<KeyCombination> stored = storedRecordingShortcut();
    // The reserved check runs only with a stored combination; without one the line says "none" and
    // "n/a".
    log(QStringLiteral("trigger bindings: shortcutStored=%1 "
                       "shortcutArmed=unknown(carbon-registration-status-not-exposed) shortcutSystemReserved=%2 "
                       "useFnKey=%3 fnMonitorRunning=%4 microphone=%5 accessibility=%6 blocked=%7")
            .arg(stored ? renderedShortcut(*stored) : QStringLiteral("none"),
                 stored ? flagText(isSystemReserved(*stored)) : QStringLiteral("n/a"), flagText(m_useFnKey),
                 flagText(m_fnMonitor.isRunning()), microphonePermissionLabel(), accessibilityPermissionLabel(),
                 blockedReason().value_or(QStringLiteral("none"))));
}

void RecordingEngine::logIgnoredTrigger(RecordingTrigger trigger)
{
    // Either one counts as pending: an intent delivery still waiting, or a delivery that is not
    // idle.
    const bool deliveryPending = m_intentDeliveryPendingGeneration || !m_delivery.isIdle();
    log(QStringLiteral("trigger ignored trigger=%1 isRecording=%2 isWarmingUpCapture=%3 isTranscribing=%4 "
                       "deliveryPending=%5 awaitingMicrophonePermission=%6")
            .arg(toString(trigger), flagText(m_isRecording), flagText(m_isWarmingUpCapture),
                 flagText(m_isTranscribing), flagText(deliveryPending),
                 flagText(m_microphonePermissionStartGate.isAwaitingResponse())));
}

// The hold-key monitor's health, every 5 seconds.
void RecordingEngine::refreshFnMonitorHealth()
{
    if (!m_useFnKey)
        return;
    if (m_fnMonitor.isRunning()) {
        // A running monitor with a leftover reason has recovered. The status is updated only in
        // that case, not on each healthy tick.
        if (m_blockedReasons.contains(BlockedReasonSource::fnKey)) {
            setBlockedReason(std::nullopt, BlockedReasonSource::fnKey);
            updateStatus();
        }
        return;
    }
    // A stopped monitor is started again only while trust is there; otherwise the start is skipped
    // and the reason alone is refreshed.
    if (m_operations.accessibilityTrustCheck()) {
        log(QStringLiteral("fn monitor not running while trusted \u2014 retrying"));
        updateFnMonitor(true);
    } else {
        setBlockedReason(fnKeyBlockedReason(), BlockedReasonSource::fnKey);
    }
    updateStatus();
}

// Permissions and settings pages.

void RecordingEngine::requestMicrophonePermission()
{
    log(QStringLiteral("requestMicrophonePermission status=%1").arg(int(m_operations.microphoneAuthorization())));
    // The answer is passed on to the main thread before any engine state changes, and the inner
    // function works on the engine it is handed, not on a captured `this`.
    m_operations.requestMicrophoneAccess([engine = QPointer<RecordingEngine>(this)](bool granted) {
        postToMainThread(engine, [granted](RecordingEngine &self) {
            self.log(QStringLiteral("requestMicrophonePermission result granted=") + flagText(granted));
            self.setStatusMessage(granted ? QStringLiteral("Microphone allowed")
                                          : QStringLiteral("Allow Quorvantis to use the microphone in your "
                                                           "desktop's privacy settings"));
            Q_EMIT self.changed();
        });
    });
}

void RecordingEngine::requestAccessibilityPermission()
{
    const bool trusted = m_operations.requestAccessibilityTrust().trusted;
    log(QStringLiteral("requestAccessibilityPermission trusted=") + flagText(trusted));
    setStatusMessage(trusted ? QStringLiteral("Accessibility allowed")
                             : QStringLiteral("Turn on your desktop's accessibility support so Quorvantis can paste"));
    Q_EMIT changed();
}

void RecordingEngine::openMicrophoneSettings()
{
    openPrivacySettings(kMicrophonePane);
}

void RecordingEngine::openAccessibilitySettings()
{
    openPrivacySettings(kAccessibilityPane);
}

void RecordingEngine::openPrivacySettings(const QString &paneAnchor)
{
    // No desktop has a page for Accessibility: the support is switched on instead.
    if (paneAnchor == kAccessibilityPane)
        m_operations.requestAccessibilityTrust();
    else if (paneAnchor == kMicrophonePane && m_operations.settingsOpener)
        m_operations.settingsOpener->open(DesktopSettingsOpener::Page::microphonePrivacy);
}
