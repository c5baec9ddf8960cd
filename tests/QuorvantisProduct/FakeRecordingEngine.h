// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisLib/engine/RecordingEngineControls.h>

#include <QObject>
#include <QStringList>

// A recording engine whose published state the test sets and whose controls only count calls.
// announceChange() plays the engine's change signal.
class FakeRecordingEngine final : public QObject, public RecordingEngineControls {
    Q_OBJECT
public:
    // The getters from here on read the public fields below, so a test publishes a state by
    // assigning the field. No change signal follows by itself; announceChange() sends it.
    bool isRecording() const override { return recording; }
    bool isWarmingUpCapture() const override { return warmingUp; }
    bool isPaused() const override { return paused; }
    bool isTranscribing() const override { return transcribing; }
    bool canStartRecording() const override { return canStart; }
    // The one getter that is derived: warmingUp true and recording false gives true, and paused
    // has no say in it.
    bool captureIsActive() const override { return warmingUp || recording; }
    // Returns a reference to the field, as the other getters with reference results do, so a
    // caller that keeps it sees later assignments.
    const RecordingFlowPhase &flowPhase() const override { return phase; }
    const QString &statusMessage() const override { return status; }
    const std::optional<QString> &blockedReason() const override { return blocked; }
    double recordingDuration() const override { return duration; }
    const QString &liveTranscriptionText() const override { return liveText; }
    double audioLevel() const override { return level; }
    CaptureInput captureInput() const override { return input; }
    const QList<TranscriptionResult> &recentTranscriptions() const override { return transcriptions; }
    const QList<RecentPaste> &recentPastes() const override { return pastes; }

    // The three setters overwrite their field and add nothing to `calls`; a test reads the field
    // to see the last value.
    void setAutoPasteEnabled(bool enabled) override { autoPaste = enabled; }
    void setTranscriptionLanguage(const QString &value) override { language = value; }
    void setAutomaticSubmitKey(std::optional<RecordingSubmitKey> key) override { submitKey = key; }

    void startRecording(RecordingTrigger trigger, const RecordingPasteTargetSelection &pasteTarget) override
    {
        calls << QStringLiteral("start");
        startTrigger = trigger;
        startTarget = pasteTarget;
        // Runs last, so the callback can already read the call, the trigger and the target.
        // `recording` is not changed here; a test that wants the engine to be recording sets it
        // itself.
        if (onStart)
            onStart();
    }
    void togglePause() override { calls << QStringLiteral("togglePause"); }
    void stopAndTranscribe(const std::optional<RecordingPasteTargetSelection> &pasteTarget = std::nullopt) override
    {
        calls << QStringLiteral("stop");
        // An empty target looks the same as no stop at all, so a test tells them apart by the
        // "stop" entry in `calls`.
        stopTarget = pasteTarget;
    }
    void cancelRecording() override { calls << QStringLiteral("cancel"); }
    // Unlike the other controls, this one changes published state too, though it announces
    // nothing.
    void clearRecentPastes() override
    {
        calls << QStringLiteral("clearRecentPastes");
        pastes.clear();
    }

    QMetaObject::Connection subscribe(QObject *context, std::function<void()> onChange) override
    {
        // The queued connection runs onChange from the event loop of the context's thread, not
        // inside announceChange(), so a test has to process events before it sees the effect.
        // Destroying the context ends the subscription.
        return connect(this, &FakeRecordingEngine::changed, context, std::move(onChange), Qt::QueuedConnection);
    }
    void announceChange() { Q_EMIT changed(); }

    bool recording = false;
    bool warmingUp = false;
    bool paused = false;
    bool transcribing = false;
    bool canStart = true;
    RecordingFlowPhase phase = RecordingFlowPhase::idle();
    QString status = QStringLiteral("Ready");
    std::optional<QString> blocked;
    double duration = 0;
    QString liveText;
    double level = 0;
    CaptureInput input = CaptureInput::sound;
    QList<TranscriptionResult> transcriptions;
    QList<RecentPaste> pastes;
    bool autoPaste = true;
    QString language = QStringLiteral("en");
    std::optional<RecordingSubmitKey> submitKey;
    // The names of the controls called, in order; a control called twice appears twice.
    QStringList calls;
    // Empty until the first start, then overwritten by each later one.
    std::optional<RecordingTrigger> startTrigger;
    std::optional<RecordingPasteTargetSelection> startTarget;
    std::optional<RecordingPasteTargetSelection> stopTarget;
    // What a real engine does as it starts, such as making its provider's session.
    std::function<void()> onStart;

Q_SIGNALS:
    void changed();
};
