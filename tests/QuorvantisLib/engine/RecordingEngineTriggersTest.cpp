// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingEngineFixture.h"

#include <QuorvantisPlatform/shortcuts/KeyCombination.h>

using namespace std::chrono_literals;

namespace {

// The keysyms of F5 and F8 as the X server numbers them.
constexpr quint32 kTriggersF5Keysym = 0xFFC2;
// The binding log prints keysyms in decimal, so 0xFFC5 shows up as carbonKeyCode=65477 and F5's
// 0xFFC2 as 65474. The expected strings below depend on these two values.
constexpr quint32 kTriggersF8Keysym = 0xFFC5;
// The name under which the fake package keys the stored combination, the handlers and the enabled
// set.
const QString kTriggersShortcut = QStringLiteral("toggleRecording");
// Blocked reason expected while the stored combination is in the fake package's taken set. The
// text doubles as the status message, so it is compared in full.
const QString kTriggersHotkeyReason = QStringLiteral(
    "Another application already uses this shortcut \u2014 pick another in Settings > Recording Shortcut");
// Blocked reason expected when the hold-key monitor could not start. It has its own source, so it
// can stand beside the hotkey reason or be cleared without touching it.
const QString kTriggersFnReason
    = QStringLiteral("Right Ctrl needs Accessibility: turn on your desktop's accessibility support");
// Status after a release drops a start that was still waiting for the microphone answer. The press
// is used up, so a later grant must not record.
const QString kTriggersPressConsumed = QStringLiteral("Permission was requested \u2014 press and hold again to record");

// A standalone engine that owns its triggers: the fake shortcut package and hold-key source.
class RecordingEngineTriggersTest : public RecordingEngineTest {
protected:
    // Both values have to be in place before the first engine() call, because that call builds the
    // engine and installs the handlers from them.
    RecordingEngineTriggersTest()
    {
        provider = nullptr;
        installsGlobalHandlers = true;
    }

    // Cuts by length, which works because the log only grows during a test: `before` must be an
    // earlier, complete copy of it.
    QString logSince(const QString &before) const { return log().mid(before.size()); }
    // The messages logged since `before`, a line each, without their time stamps.
    QString messagesSince(const QString &before) const
    {
        // Section 1 runs from the first ']' to the end of the line, so only the stamp is cut off.
        // A message with brackets of its own, such as "[65474, 0]", stays whole. Each line gets
        // its '\n' back so the result compares directly with expected text.
        QString messages;
        for (const QString &line : logSince(before).split(u'\n', Qt::SkipEmptyParts))
            messages += line.section(u']', 1).trimmed() + u'\n';
        return messages;
    }

    // The engine is built first, so that its handlers are installed. A press that starts a capture
    // returns once the capture has begun, its own key read.
    void pressShortcut()
    {
        engine();
        globalShortcuts->press(kTriggersShortcut);
        awaitOwnKey();
    }
    // Needs no wait: the engine reacts to the release within the call, and tests check
    // isRecording() right after it.
    void releaseShortcut()
    {
        engine();
        globalShortcuts->release(kTriggersShortcut);
    }
    // The hold key's monitor hands its events over on a later turn of the scheduler.
    void pressHoldKey()
    {
        // A fatal assertion in a helper leaves just the helper, not the test. It still keeps the
        // null source from being dereferenced here.
        ASSERT_TRUE(holdKeys.current) << "the hold-key monitor is not running";
        holdKeys.current->press();
        // Without this turn the press would still be queued and the engine would not have seen it.
        // Tests that need an event in flight call the source directly instead.
        scheduler.runPending();
        awaitOwnKey();
    }
    void releaseHoldKey()
    {
        ASSERT_TRUE(holdKeys.current) << "the hold-key monitor is not running";
        holdKeys.current->release();
        scheduler.runPending();
    }
    // Lets table rows run the same steps for either trigger. Every value other than fnKey goes to
    // the shortcut, so it must not be given `manual`.
    void press(RecordingTrigger trigger)
    {
        if (trigger == RecordingTrigger::fnKey)
            pressHoldKey();
        else
            pressShortcut();
    }
    void release(RecordingTrigger trigger)
    {
        if (trigger == RecordingTrigger::fnKey)
            releaseHoldKey();
        else
            releaseShortcut();
    }

    // Runs the event loop until the engine has read its key. It also passes after a press that
    // started nothing, since the engine is then not waiting for one.
    void awaitOwnKey()
    {
        ASSERT_TRUE(runUntil([this] { return !engine().isAwaitingOwnKey(); }));
    }

    // Moves a capture from warming up to recording: the engine counts as recording once the first
    // audio has arrived, not when the recorder is created. Call it after a press that created a
    // recorder.
    void deliverFirstAudio()
    {
        ASSERT_TRUE(recorder);
        recorder->deliver(QByteArray(1024, '\x01'));
        ASSERT_TRUE(runUntil([this] { return engine().isRecording(); }));
    }
};

// Builds the whole expected line, closing newline included, so a match also proves that nothing
// follows the blocked reason. The microphone part is fixed to allowed, so it fits tests that leave
// the authorization at that state.
QString triggersBindingsLine(const QString &stored, const QString &reserved, bool useFnKey, bool running,
                             const QString &accessibility, const QString &blocked)
{
    // The arg() call with several strings fills all the markers in one pass, so text already
    // inserted is not searched for markers again.
    return QStringLiteral("trigger bindings: shortcutStored=%1 "
                          "shortcutArmed=unknown(carbon-registration-status-not-exposed) shortcutSystemReserved=%2 "
                          "useFnKey=%3 fnMonitorRunning=%4 microphone=Microphone allowed accessibility=%5 blocked=%6\n")
        .arg(stored, reserved, useFnKey ? QStringLiteral("true") : QStringLiteral("false"),
             running ? QStringLiteral("true") : QStringLiteral("false"), accessibility, blocked);
}

// Uses the base fixture, not the one above, so installsGlobalHandlers is not switched on. Building
// the engine must then leave the shortcut package untouched: no F5 stored, no handler, nothing
// enabled, and no health-check timer.
TEST_F(RecordingEngineTest, WithoutGlobalHandlersAStandaloneEngineInstallsNoTrigger)
{
    provider = nullptr;
    EXPECT_EQ(engine().statusMessage(), QStringLiteral("Ready"));
    EXPECT_TRUE(globalShortcuts->combinations.isEmpty());
    EXPECT_EQ(globalShortcuts->handlerCount(kTriggersShortcut), 0);
    EXPECT_TRUE(globalShortcuts->enabled.isEmpty());
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
    EXPECT_FALSE(log().contains(QStringLiteral("trigger bindings")));

    // Nor does turning the hold key on start a monitor.
    engine().setUseFnKey(true);
    EXPECT_EQ(holdKeys.created, 0);
    EXPECT_FALSE(log().contains(QStringLiteral("fn monitor")));
    EXPECT_EQ(engine().statusMessage(), QStringLiteral("Ready"));
}

TEST_F(RecordingEngineTriggersTest, InstallationStoresF5WhenNoShortcutIsStoredAndArmsBothTriggers)
{
    struct Row {
        const char *name;
        std::optional<KeyCombination> stored;
        KeyCombination expected;
        const char *rendered;
    };
    // The first row starts with nothing stored and must end with plain F5 written to the package.
    // The second has Ctrl+F8, which must survive; control is logged as modifier value 4.
    const Row rows[] = {
        {"noneStored", std::nullopt, {kTriggersF5Keysym, 0}, "carbonKeyCode=65474 carbonModifiers=0"},
        {"storedKept", KeyCombination{kTriggersF8Keysym, KeyCombination::control},
         {kTriggersF8Keysym, KeyCombination::control}, "carbonKeyCode=65477 carbonModifiers=4"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The old engine goes first, then the package is replaced. With the same package, handlers
        // left from the previous row would add to the count of two checked below.
        destroyEngine();
        globalShortcuts = std::make_shared<FakeGlobalShortcuts>();
        globalShortcuts->setCombination(kTriggersShortcut, row.stored);
        const QString before = log();

        engine();
        // Read back from the package, not from the engine, so this proves the default was really
        // stored.
        EXPECT_EQ(globalShortcuts->combination(kTriggersShortcut), row.expected);
        EXPECT_TRUE(logSince(before).contains(triggersBindingsLine(QString::fromLatin1(row.rendered),
                                                                   QStringLiteral("false"), false, false,
                                                                   QStringLiteral("Accessibility needed"),
                                                                   QStringLiteral("none"))))
            << logSince(before).toStdString();
        // The shortcut acts on both press and release. A higher count would mean that a handler
        // had been installed twice.
        EXPECT_EQ(globalShortcuts->handlerCount(kTriggersShortcut), 2);
        EXPECT_TRUE(globalShortcuts->enabled.contains(kTriggersShortcut));
        // The health check's timer; the hold key stays unobserved while it is off.
        EXPECT_EQ(scheduler.pendingTimers(), 1u);
        EXPECT_EQ(holdKeys.created, 0);
        EXPECT_EQ(engine().statusMessage(), QStringLiteral("Ready"));
    }
}

// With the hold key on from the start, the monitor starts at once, but a failure never prompts.
TEST_F(RecordingEngineTriggersTest, InstallationStartsTheStoredHoldKeyWithoutPrompting)
{
    for (const bool sourceFails : {false, true}) {
        SCOPED_TRACE(sourceFails ? "sourceFails" : "sourceRuns");
        destroyEngine();
        // Preference and failing source are set before engine() because the engine reads the
        // setting and tries the monitor while it is being built.
        preferences()->setBool(QStringLiteral("useFnKey"), true);
        holdKeys.failing = sourceFails ? QStringList{kHoldKeySource} : QStringList{};
        const QString before = log();

        engine();
        const QString lines = logSince(before);
        EXPECT_TRUE(lines.contains(sourceFails ? QStringLiteral("fn monitor start ok=false\n")
                                               : QStringLiteral("fn monitor start ok=true\n")));
        EXPECT_FALSE(lines.contains(QStringLiteral("fn monitor accessibility")));
        EXPECT_EQ(trustPrompts, 0);
        // The blocked line must appear exactly when the source fails, so one comparison covers
        // both passes of the loop.
        EXPECT_EQ(lines.contains(QStringLiteral("trigger blocked: ") + kTriggersFnReason + u'\n'), sourceFails);
        EXPECT_EQ(engine().statusMessage(), sourceFails ? kTriggersFnReason : QStringLiteral("Ready"));
        EXPECT_EQ(holdKeys.current != nullptr, !sourceFails);
    }
}

// Covers the check at installation, then repeated checks as the stored combination changes, and
// last the bindings line when nothing is stored.
TEST_F(RecordingEngineTriggersTest, HotkeyReasonFollowsWhetherAnotherClientHoldsTheStoredShortcut)
{
    // Set before the engine exists. With no shortcut stored, installation picks F5, and the check
    // then finds that same key taken.
    globalShortcuts->taken.insert(kTriggersF5Keysym);
    engine();
    const QString collision
        = QStringLiteral("trigger blocked: hotkey collides with an enabled system shortcut [65474, 0]\n");
    EXPECT_TRUE(log().contains(collision));
    EXPECT_EQ(engine().statusMessage(), kTriggersHotkeyReason);
    EXPECT_TRUE(log().contains(triggersBindingsLine(QStringLiteral("carbonKeyCode=65474 carbonModifiers=0"),
                                                    QStringLiteral("true"), false, false,
                                                    QStringLiteral("Accessibility needed"), kTriggersHotkeyReason)));

    struct Row {
        const char *name;
        std::optional<KeyCombination> stored;
        bool blocked;
    };
    // The order matters, as each row starts from the reason the previous one left. F8 clears the
    // collision from installation, F5 brings it back, and having no shortcut clears it again.
    const Row rows[] = {
        {"notTaken", KeyCombination{kTriggersF8Keysym, 0}, false},
        {"takenAgain", KeyCombination{kTriggersF5Keysym, 0}, true},
        {"noneStored", std::nullopt, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        globalShortcuts->setCombination(kTriggersShortcut, row.stored);
        const QString before = log();
        engine().refreshHotkeyDiagnostics();
        EXPECT_EQ(engine().blockedReason(), row.blocked ? std::optional(kTriggersHotkeyReason) : std::nullopt);
        // Raising the reason logs the collision line, while clearing it logs nothing at all.
        EXPECT_EQ(messagesSince(before), row.blocked ? collision : QString());
    }

    const QString before = log();
    engine().logResolvedTrigger();
    // With no combination stored there is nothing to look up, so the reserved field reads n/a
    // instead of false.
    EXPECT_EQ(messagesSince(before),
              triggersBindingsLine(QStringLiteral("none"), QStringLiteral("n/a"), false, false,
                                   QStringLiteral("Accessibility needed"), QStringLiteral("none")));
}

// Turning the hold key on persists the setting, starts the monitor (prompting once per process
// when it fails), checks the shortcut, updates the status and logs the bindings, in that order.
TEST_F(RecordingEngineTriggersTest, HoldKeySettingRunsTheMonitorAndTheDiagnosticsInOrder)
{
    engine();
    // F5 becomes taken only after installation, so the collision is first found by the check that
    // setUseFnKey runs.
    globalShortcuts->taken.insert(kTriggersF5Keysym);
    holdKeys.failing = {kHoldKeySource};
    QString before = log();

    engine().setUseFnKey(true);
    EXPECT_EQ(engine().storedPreference(QStringLiteral("useFnKey")), QJsonValue(true));
    const QString lines = logSince(before);
    const QStringList expectedOrder = {
        QStringLiteral("fn monitor start ok=false\n"),
        QStringLiteral("fn monitor accessibility trusted=false prompted=true\n"),
        QStringLiteral("trigger blocked: ") + kTriggersFnReason + u'\n',
        QStringLiteral("trigger blocked: hotkey collides with an enabled system shortcut [65474, 0]\n"),
        QStringLiteral("trigger bindings: "),
    };
    // Each search starts where the last match ended, so a line that is present but too early
    // counts as missing. Other lines may stand in between.
    qsizetype position = 0;
    for (const QString &expected : expectedOrder) {
        const qsizetype found = lines.indexOf(expected, position);
        ASSERT_GE(found, 0) << expected.toStdString() << " missing or out of order in:\n" << lines.toStdString();
        position = found + expected.size();
    }
    // The hotkey reason comes first in the joined text although the hold-key reason was logged
    // first, so the display order does not follow the order of events.
    const QString joined = kTriggersHotkeyReason + QStringLiteral(" \u00B7 ") + kTriggersFnReason;
    EXPECT_TRUE(lines.contains(triggersBindingsLine(QStringLiteral("carbonKeyCode=65474 carbonModifiers=0"),
                                                    QStringLiteral("true"), true, false,
                                                    QStringLiteral("Accessibility needed"), joined)));
    EXPECT_EQ(engine().statusMessage(), joined);
    EXPECT_EQ(trustPrompts, 1);

    // The automatic prompt is used up; without permission to prompt nothing is asked at all.
    before = log();
    // The argument says whether a prompt is allowed. Even with true, the second failure logs
    // prompted=false and the prompt count stays at 1.
    engine().updateFnMonitor(true);
    EXPECT_TRUE(logSince(before).contains(QStringLiteral("fn monitor accessibility trusted=false prompted=false\n")));
    before = log();
    engine().updateFnMonitor(false);
    EXPECT_FALSE(logSince(before).contains(QStringLiteral("fn monitor accessibility")));
    EXPECT_TRUE(logSince(before).contains(QStringLiteral("trigger blocked: ") + kTriggersFnReason));
    EXPECT_EQ(trustPrompts, 1);

    holdKeys.failing.clear();
    before = log();
    engine().updateFnMonitor(false);
    // The exact match shows that a successful start clears the hold-key reason silently and does
    // not check the shortcut again, which is why the hotkey reason is still there on the next
    // line.
    EXPECT_EQ(messagesSince(before), QStringLiteral("fn monitor start ok=true\n"));
    EXPECT_EQ(engine().blockedReason(), kTriggersHotkeyReason);
    EXPECT_TRUE(holdKeys.current);

    // Freeing F5 changes nothing by itself. The hotkey reason goes away because setUseFnKey runs
    // the shortcut check again, also when turning the key off.
    globalShortcuts->taken.clear();
    engine().setUseFnKey(false);
    EXPECT_FALSE(holdKeys.current) << "the monitor let its source go";
    EXPECT_EQ(engine().blockedReason(), std::nullopt);
    EXPECT_EQ(engine().statusMessage(), QStringLiteral("Ready"));
}

// Presses with no release between them stand for a held key. They must neither start a second
// capture nor be logged as ignored, so the generation stays at 1 after three presses.
TEST_F(RecordingEngineTriggersTest, HoldingTheShortcutStartsOneCaptureThatItsReleaseStops)
{
    const QString before = log();
    for (int repeat = 0; repeat < 3; ++repeat)
        pressShortcut();
    EXPECT_EQ(engine().recordingGeneration(), 1u);
    EXPECT_TRUE(engine().isWarmingUpCapture());
    EXPECT_EQ(engine().statusMessage(), QStringLiteral("Recording \u2014 release to stop"));
    EXPECT_EQ(logSince(before).count(QStringLiteral("startRecording trigger=keyboardShortcut")), 1);
    EXPECT_FALSE(logSince(before).contains(QStringLiteral("trigger ignored")));

    deliverFirstAudio();
    // The audio must come first: a release during warm-up abandons the capture instead of sending
    // it through the post-capture pipeline.
    releaseShortcut();
    EXPECT_FALSE(engine().isRecording());
    EXPECT_FALSE(engine().keyboardShortcutIsDown());
    // The post-capture pipeline stops the recorder off the main thread, then ends.
    EXPECT_TRUE(runUntil([this] { return recorder->stops == 1 && engine().canStartRecording(); }));
}

// What the release of the trigger that started a capture does, by the capture's state, for both
// triggers.
TEST_F(RecordingEngineTriggersTest, ReleaseStopsRecordingAbandonsWarmUpAndDropsAnAwaitedStart)
{
    enum class State { recording, warmingUp, awaitingMicrophone };
    struct Row {
        const char *name;
        RecordingTrigger trigger;
        State state;
    };
    const Row rows[] = {
        {"shortcutRecording", RecordingTrigger::keyboardShortcut, State::recording},
        {"shortcutWarmingUp", RecordingTrigger::keyboardShortcut, State::warmingUp},
        {"shortcutAwaitingMicrophone", RecordingTrigger::keyboardShortcut, State::awaitingMicrophone},
        {"holdKeyRecording", RecordingTrigger::fnKey, State::recording},
        {"holdKeyWarmingUp", RecordingTrigger::fnKey, State::warmingUp},
        {"holdKeyAwaitingMicrophone", RecordingTrigger::fnKey, State::awaitingMicrophone},
    };
    // Needed before the rows, since without a running monitor the hold-key rows would have no
    // source to press.
    engine().setUseFnKey(true);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Drops the last row's recorder, so a recorder seen later was created by this row's press.
        // The awaiting rows rely on this when they expect none.
        recorder.reset();
        microphone = row.state == State::awaitingMicrophone ? MicrophoneAuthorization::notDetermined
                                                            : MicrophoneAuthorization::authorized;
        press(row.trigger);
        ASSERT_EQ(engine().statusMessage(), row.state == State::awaitingMicrophone
                                                ? QStringLiteral("Allow microphone access to record")
                                                : QStringLiteral("Recording \u2014 release to stop"));
        if (row.state == State::recording)
            deliverFirstAudio();
        const QString before = log();

        release(row.trigger);
        const QString lines = logSince(before);
        const QString cancelling
            = toString(row.trigger) + QStringLiteral(" released before audio started; cancelling pending start\n");
        // Both states without audio log the cancelling line. With audio delivered, the release is
        // an ordinary stop and must not log it.
        EXPECT_EQ(lines.contains(cancelling), row.state != State::recording);
        EXPECT_FALSE(engine().isRecording());
        EXPECT_FALSE(engine().isWarmingUpCapture());
        switch (row.state) {
        case State::recording:
            EXPECT_TRUE(runUntil([this] { return recorder->stops == 1 && engine().canStartRecording(); }));
            EXPECT_TRUE(lines.contains(QStringLiteral("stage=release")));
            break;
        case State::warmingUp:
            EXPECT_TRUE(lines.contains(
                QStringLiteral("capture abandoned before first audio reason=trigger released before first audio\n")));
            // Checked without running the loop: abandoning a warm-up stops the recorder within the
            // release, whereas the recording case above has to wait for the pipeline.
            EXPECT_EQ(recorder->stops, 1);
            break;
        case State::awaitingMicrophone:
            EXPECT_FALSE(recorder);
            EXPECT_EQ(engine().statusMessage(), kTriggersPressConsumed);
            // The late answer starts nothing.
            pendingMicrophoneAnswer(true);
            // Waiting for the stale line proves that the late grant was handled. Checking for a
            // recorder straight away could pass merely because the answer had not arrived yet.
            ASSERT_TRUE(runUntil([&] { return logSince(before).contains(QStringLiteral("stale microphone")); }));
            EXPECT_FALSE(recorder);
            break;
        }
        EXPECT_TRUE(engine().canStartRecording());
        EXPECT_FALSE(engine().keyboardShortcutIsDown());
        EXPECT_FALSE(engine().fnKeyIsDown());
        // The reason from a consumed press would otherwise stay and could show up in the next
        // row's status. Clearing it does nothing for rows that did not set it.
        engine().setBlockedReason(std::nullopt, BlockedReasonSource::pressConsumed);
    }
}

// A release stops only the capture its own trigger started.
TEST_F(RecordingEngineTriggersTest, ReleasesOfAnotherTriggerOrWithoutAPressStopNothing)
{
    struct Row {
        const char *name;
        std::optional<RecordingTrigger> started; // none: a manual capture
        RecordingTrigger released;
        // When false, the shortcut's held flag is cleared by hand before the release, so the
        // engine sees a key-up with no key-down.
        bool pressedFirst;
    };
    const Row rows[] = {
        {"shortcutKeyUpWithoutKeyDown", RecordingTrigger::keyboardShortcut, RecordingTrigger::keyboardShortcut, false},
        {"shortcutOverHoldKeyCapture", RecordingTrigger::fnKey, RecordingTrigger::keyboardShortcut, true},
        {"holdKeyOverShortcutCapture", RecordingTrigger::keyboardShortcut, RecordingTrigger::fnKey, true},
        {"shortcutOverManualCapture", std::nullopt, RecordingTrigger::keyboardShortcut, true},
    };
    engine().setUseFnKey(true);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.started)
            press(*row.started);
        else
            engine().startRecording(RecordingTrigger::manual, RecordingPasteTargetSelection::frozen(std::nullopt));
        // The press helpers have already waited, but a manual start has not, and audio must not be
        // delivered before the capture has begun.
        awaitOwnKey();
        deliverFirstAudio();
        if (!row.pressedFirst)
            engine().setKeyboardShortcutIsDown(false);
        else
            press(row.released);
        // Taken after the second press, because a press during a recording logs a "trigger
        // ignored" line that does not belong to the release.
        const QString before = log();

        release(row.released);
        EXPECT_TRUE(engine().isRecording());
        EXPECT_EQ(recorder->stops, 0);
        EXPECT_EQ(logSince(before), QString());
        // The capture is cancelled before its own trigger is let go, so that this last release has
        // nothing to stop and just resets the held flag for the next row.
        engine().cancelRecording();
        if (row.started)
            release(*row.started);
    }
}

// Each part brings the engine into another busy state and expects one ignored line with exactly
// that flag true: recording, awaiting the microphone, then a pending delivery.
TEST_F(RecordingEngineTriggersTest, PressesWhileBusyAreLoggedWithTheEnginesFlags)
{
    const auto ignored = [](const char *trigger, const char *flags) {
        return QStringLiteral("trigger ignored trigger=%1 %2\n").arg(QLatin1String(trigger), QLatin1String(flags));
    };
    engine().setUseFnKey(true);

    pressHoldKey();
    deliverFirstAudio();
    QString before = log();
    // Two presses but one expected line: the second comes while the key is still held and is
    // passed over silently.
    pressShortcut();
    pressShortcut();
    EXPECT_EQ(messagesSince(before),
              ignored("keyboardShortcut", "isRecording=true isWarmingUpCapture=false isTranscribing=false "
                                          "deliveryPending=false awaitingMicrophonePermission=false"));
    releaseShortcut();
    engine().cancelRecording();
    releaseHoldKey();

    microphone = MicrophoneAuthorization::notDetermined;
    pressShortcut();
    before = log();
    pressHoldKey();
    EXPECT_EQ(messagesSince(before),
              ignored("fnKey", "isRecording=false isWarmingUpCapture=false isTranscribing=false "
                               "deliveryPending=false awaitingMicrophonePermission=true"));
    // Releasing the shortcut last drops the start that was waiting for the microphone, so that
    // flag is false again in the next part.
    releaseHoldKey();
    releaseShortcut();

    // A pending generation is enough to make the engine busy. The log shows a plain true and not
    // the number, so 3 has no further meaning here.
    engine().setIntentDeliveryPendingGeneration(3);
    before = log();
    pressShortcut();
    EXPECT_EQ(messagesSince(before),
              ignored("keyboardShortcut", "isRecording=false isWarmingUpCapture=false isTranscribing=false "
                                          "deliveryPending=true awaitingMicrophonePermission=false"));
}

// Hold-key events still on their way when the setting goes off only move the held flag.
TEST_F(RecordingEngineTriggersTest, HoldKeyEventsAfterItWasTurnedOffStartAndStopNothing)
{
    engine().setUseFnKey(true);
    // Pressed on the source directly, because pressHoldKey() would run the scheduler and deliver
    // the event before the setting goes off.
    holdKeys.current->press();
    engine().setUseFnKey(false);
    scheduler.runPending();
    EXPECT_TRUE(engine().fnKeyIsDown());
    EXPECT_FALSE(recorder);
    EXPECT_EQ(engine().recordingGeneration(), 0u);

    // The release for that press was never sent, so the flag is still set. It is reset by hand to
    // make the next press count as a new one.
    engine().setFnKeyIsDown(false);
    engine().setUseFnKey(true);
    pressHoldKey();
    deliverFirstAudio();
    // The release has to be queued while the source still exists, since turning the setting off
    // lets it go. The capture then keeps running although its key is up.
    holdKeys.current->release();
    engine().setUseFnKey(false);
    scheduler.runPending();
    EXPECT_FALSE(engine().fnKeyIsDown());
    EXPECT_TRUE(engine().isRecording());
    EXPECT_EQ(recorder->stops, 0);
    engine().cancelRecording();
}

TEST_F(RecordingEngineTriggersTest, HealthCheckEveryFiveSecondsRevivesTheMonitorOrReportsWhy)
{
    struct Row {
        const char *name;
        bool useFnKey;
        bool running;
        bool reasonBefore;
        bool trusted;
        const char *logged;
        bool runningAfter;
        std::optional<QString> reasonAfter;
        QString status;
    };
    // Stands for a status the check did not touch. Rows expecting it show that the check leaves
    // the message alone when it has nothing to change.
    const QString untouched = QStringLiteral("Accessibility allowed");
    // A running monitor loses its stale reason without a log line. A stopped one is restarted if
    // trusted; otherwise the reason is set, also without a log line.
    const Row rows[] = {
        {"off", false, false, false, false, "", false, std::nullopt, untouched},
        {"runningWithoutReason", true, true, false, false, "", true, std::nullopt, untouched},
        {"runningWithReason", true, true, true, false, "", true, std::nullopt, QStringLiteral("Ready")},
        {"stoppedWhileTrusted", true, false, true, true,
         "fn monitor not running while trusted \u2014 retrying\nfn monitor start ok=true\n", true, std::nullopt,
         QStringLiteral("Ready")},
        {"stoppedUntrusted", true, false, false, false, "", false, kTriggersFnReason, kTriggersFnReason},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        destroyEngine();
        // Decides whether the monitor starts when engine() builds below. In the "off" row the
        // setting keeps it from starting anyway.
        holdKeys.failing = row.running ? QStringList{} : QStringList{kHoldKeySource};
        preferences()->setBool(QStringLiteral("useFnKey"), row.useFnKey);
        // Set after the build to replace whatever the start left behind. In "stoppedUntrusted"
        // this removes the reason from the failed start, so the check has to raise it anew.
        engine().setBlockedReason(row.reasonBefore ? std::optional(kTriggersFnReason) : std::nullopt,
                                  BlockedReasonSource::fnKey);
        // A status the next update would replace.
        trusted = true;
        engine().requestAccessibilityPermission();
        ASSERT_EQ(engine().statusMessage(), untouched);
        trusted = row.trusted;
        // From here a start would succeed. If the monitor is still stopped in the untrusted row,
        // it is because no retry was made, not because a retry failed.
        holdKeys.failing.clear();
        const QString before = log();

        // Five seconds is just enough for the health-check timer to fire once.
        scheduler.advance(5s);
        EXPECT_EQ(messagesSince(before), QString::fromUtf8(row.logged));
        EXPECT_EQ(holdKeys.current != nullptr, row.runningAfter);
        EXPECT_EQ(engine().blockedReason(), row.reasonAfter);
        EXPECT_EQ(engine().statusMessage(), row.status);
    }
}

// Nothing but the numeric status is logged at the request; the result follows when the answer is
// handled. An access that is already allowed goes through the same request and answer.
TEST_F(RecordingEngineTriggersTest, MicrophoneRequestLogsTheStatusAndShowsTheAnswer)
{
    struct Row {
        const char *name;
        MicrophoneAuthorization authorization;
        bool granted;
        const char *status;
        QString message;
    };
    const Row rows[] = {
        {"allowed", MicrophoneAuthorization::authorized, true, "3", QStringLiteral("Microphone allowed")},
        {"refused", MicrophoneAuthorization::notDetermined, false, "0",
         QStringLiteral("Allow Quorvantis to use the microphone in your desktop's privacy settings")},
    };
    engine();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        microphone = row.authorization;
        // The second request gets the same answer and so leaves the status text as it is, which is
        // the case the change count below tells apart.
        for (int request = 0; request < 2; ++request) {
            const QString before = log();
            engine().requestMicrophonePermission();
            EXPECT_EQ(messagesSince(before),
                      QStringLiteral("requestMicrophonePermission status=%1\n").arg(QLatin1String(row.status)));
            int changes = 0;
            // Connected after the request, so signals sent by the request itself are not counted,
            // just those caused by the answer.
            const QMetaObject::Connection counting
                = QObject::connect(&engine(), &RecordingEngine::changed, [&changes] { ++changes; });
            pendingMicrophoneAnswer(row.granted);
            ASSERT_TRUE(runUntil([&] { return logSince(before).contains(u"result granted="); }));
            // The lambda refers to the local counter, which ends with this pass while the engine
            // lives on. A connection left in place would write to a dead variable.
            QObject::disconnect(counting);
            const QString result = QStringLiteral("requestMicrophonePermission result granted=%1\n")
                                       .arg(row.granted ? QStringLiteral("true") : QStringLiteral("false"));
            EXPECT_TRUE(logSince(before).contains(result));
            EXPECT_EQ(engine().statusMessage(), row.message);
            // Also when the status stays the same, so that views read the labels again.
            EXPECT_EQ(changes, request == 0 ? 2 : 1);
        }
    }
}

// Unlike the automatic prompt, which is used up after one failure, an explicit request asks each
// time, even when access is already granted.
TEST_F(RecordingEngineTriggersTest, AccessibilityRequestAsksExplicitlyAndShowsTheAnswer)
{
    engine();
    for (const bool trust : {true, false}) {
        SCOPED_TRACE(trust ? "trusted" : "untrusted");
        trusted = trust;
        const int promptsBefore = trustPrompts;
        const QString before = log();
        engine().requestAccessibilityPermission();
        EXPECT_EQ(trustPrompts, promptsBefore + 1);
        EXPECT_EQ(messagesSince(before), QStringLiteral("requestAccessibilityPermission trusted=%1\n")
                                             .arg(trust ? QStringLiteral("true") : QStringLiteral("false")));
        EXPECT_EQ(engine().statusMessage(),
                  trust ? QStringLiteral("Accessibility allowed")
                        : QStringLiteral("Turn on your desktop's accessibility support so Quorvantis can paste"));
    }
}

// The two buttons work differently: the microphone one opens a settings page, while the
// accessibility one counts as a trust prompt and opens none.
TEST_F(RecordingEngineTriggersTest, SettingsPagesOpenTheMicrophonePageAndSwitchAccessibilityOn)
{
    engine().openMicrophoneSettings();
    EXPECT_EQ(settingsOpener->opened, QList{DesktopSettingsOpener::Page::microphonePrivacy});

    engine().openAccessibilitySettings();
    EXPECT_EQ(trustPrompts, 1);

    // A page name with no counterpart here does nothing: the list still holds the one microphone
    // page and the prompt count stays at 1.
    engine().openPrivacySettings(QStringLiteral("Privacy_Camera"));
    EXPECT_EQ(settingsOpener->opened.size(), 1);
    EXPECT_EQ(trustPrompts, 1);
}

// Destroying the engine must disable its shortcut, release the hold-key source and cancel the
// health-check timer, as a timer left behind could fire for an engine that is gone.
TEST_F(RecordingEngineTriggersTest, DroppedEngineLetsItsTriggersGo)
{
    engine().setUseFnKey(true);
    ASSERT_TRUE(holdKeys.current);
    destroyEngine();
    EXPECT_FALSE(globalShortcuts->enabled.contains(kTriggersShortcut));
    EXPECT_FALSE(holdKeys.current);
    EXPECT_EQ(scheduler.pendingTimers(), 0u);

    // The package keeps the handlers, which no longer reach an engine.
    globalShortcuts->enable({kTriggersShortcut});
    globalShortcuts->press(kTriggersShortcut);
    globalShortcuts->release(kTriggersShortcut);
    // A press that still reached an engine would have created a recorder.
    EXPECT_FALSE(recorder);
}

} // namespace
