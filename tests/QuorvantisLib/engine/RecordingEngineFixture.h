// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisLib/engine/RecordingEngine.h>

#include <tests/support/EventLoop.h>
#include <tests/support/FakeDesktop.h>
#include <tests/support/FakeRecorder.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/FakeTranscriptionProvider.h>
#include <tests/support/TemporaryHome.h>

#include <QFile>

#include <gtest/gtest.h>

// An engine in a temporary home with a fake provider, fake recorders, a fake desktop for delivery
// and virtual time. The microphone is allowed, the screen is unlocked and nothing is in front
// unless a test says otherwise.
class RecordingEngineTest : public testing::Test, protected FakeDesktop {
protected:
    RecordingEngineOperations fakeOperations()
    {
        RecordingEngineOperations operations;
        operations.microphoneAuthorization = [this] { return microphone; };
        operations.requestMicrophoneAccess = [this](std::function<void(bool)> answer) {
            pendingMicrophoneAnswer = std::move(answer);
        };
        operations.accessibilityTrustCheck = [this] { return trusted; };
        operations.protectedOperationTrust = [this] {
            return promptGate.trustForProtectedOperation([this] { return trusted; }, [this] {
                ++trustPrompts;
                return trusted;
            });
        };
        operations.pasteFallbackWriter = defaultPasteFallbackWriter(clipboard);
        operations.deliveryDesktop = services();
        operations.frontmostAppSnapshot = [this] { return frontmost; };
        operations.pasteTargetApplicationLookup = [this](qint32 pid) -> std::optional<PasteApplicationObservation> {
            const auto found = applications.find(pid);
            return found == applications.end() ? std::nullopt : std::optional(found->second);
        };
        operations.focusedWindowTitleLookup = [](qint32) { return std::optional<QString>(); };
        operations.recorderFactory = [this](PCMChunkHandler onChunk) -> std::shared_ptr<PCMRecordingSource> {
            recorder = std::make_shared<FakeRecorder>(std::move(onChunk), recorderStartFailure);
            return recorder;
        };
        operations.providerAudioWriter = writeCaptureWav;
        return operations;
    }

    RecordingEngine &engine()
    {
        if (!m_engine) {
            m_engine = std::make_unique<RecordingEngine>(
                home.path(), PreferencesSuite::open(suiteName, home.filePath(QStringLiteral("preferences"))),
                provider, fakeOperations(), scheduler);
        }
        return *m_engine;
    }

    void destroyEngine() { m_engine.reset(); }

    // Starts a manual capture and delivers its first chunk, so the engine is recording.
    void startRecording(const RecordingPasteTargetSelection &target = RecordingPasteTargetSelection::frozen(std::nullopt))
    {
        engine().startRecording(RecordingTrigger::manual, target);
        ASSERT_TRUE(recorder) << engine().statusMessage().toStdString();
        recorder->deliver(QByteArray(1024, '\x01'));
        ASSERT_TRUE(runUntil([this] { return engine().isRecording(); }));
    }

    // Stops and waits until the pipeline has left the transcribing state.
    void stopAndWait()
    {
        engine().stopAndTranscribe();
        ASSERT_TRUE(runUntil([this] { return !engine().isTranscribing(); }));
    }

    QString log() const
    {
        QFile file(home.filePath(QStringLiteral(".tavro/quorvantis/Quorvantis.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    TemporaryHome home;
    QString suiteName = QStringLiteral("engine-test.") + newUuidText();
    FakeScheduler scheduler;
    std::shared_ptr<FakeTranscriptionProvider> provider = std::make_shared<FakeTranscriptionProvider>();
    std::shared_ptr<FakeRecorder> recorder;
    std::optional<QString> recorderStartFailure;
    MicrophoneAuthorization microphone = MicrophoneAuthorization::authorized;
    std::function<void(bool)> pendingMicrophoneAnswer;
    bool trusted = false;
    AccessibilityPromptGate promptGate;
    int trustPrompts = 0;
    // What the start and stop see of the desktop; delivery sees the FakeDesktop.
    std::optional<FrontmostAppSnapshot> frontmost;
    std::map<qint32, PasteApplicationObservation> applications;

private:
    std::unique_ptr<RecordingEngine> m_engine;
};
