// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisLib/diagnostics/NativeAppLog.h>
#include <QuorvantisLib/engine/BlockingOperation.h>
#include <QuorvantisLib/engine/RecordingEngine.h>

#include <tests/support/EventLoop.h>
#include <tests/support/FakeEngineDesktop.h>
#include <tests/support/FakeHostedSocket.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/FakeTranscriptionProvider.h>
#include <tests/support/TemporaryHome.h>

#include <QFile>

#include <gtest/gtest.h>

// An engine in a temporary home with a fake provider (or, without one, a standalone engine), the
// fake engine desktop and virtual time.
class RecordingEngineTest : public testing::Test, protected FakeEngineDesktop {
protected:
    RecordingEngine &engine()
    {
        if (!m_engine) {
            RecordingEngineOperations operations = fakeOperations();
            if (userHome)
                operations.userHomeDirectory = [path = *userHome] { return path; };
            operations.processEnvironment = [environment = environment] { return environment; };
            operations.realtimeSockets = realtimeSockets.factory();
            operations.chatEndpoint = chatEndpoint;
            operations.chatTransport = chatTransport;
            operations.secrets = secrets;
            // Without a provider the engine is a standalone one, and the store stands for the
            // standard store: it has no suite name.
            m_engine = std::make_unique<RecordingEngine>(
                home.path(), preferences(), provider ? std::optional(suiteName) : std::nullopt, installsGlobalHandlers,
                provider, std::move(operations), scheduler);
        }
        return *m_engine;
    }

    void destroyEngine() { m_engine.reset(); }

    // The engine goes first; then the reads its starts left on the blocking pool end and the tasks
    // awaiting them resume, while the scheduler their time limits are set on is still there.
    void TearDown() override
    {
        destroyEngine();
        BlockingOperation::pool().waitForDone();
        deliverPostedEvents();
    }

    std::shared_ptr<PreferencesSuite> preferences() const
    {
        return PreferencesSuite::open(suiteName, home.filePath(QStringLiteral("preferences")));
    }

    // Starts a manual capture and delivers its first chunk, so the engine is recording. A
    // standalone engine's capture begins once its own key was read off the main thread.
    void startRecording(const RecordingPasteTargetSelection &target = RecordingPasteTargetSelection::frozen(std::nullopt))
    {
        recorder.reset();
        engine().startRecording(RecordingTrigger::manual, target);
        ASSERT_TRUE(runUntil([this] { return recorder != nullptr; })) << engine().statusMessage().toStdString();
        recorder->deliver(QByteArray(1024, '\x01'));
        ASSERT_TRUE(runUntil([this] { return engine().isRecording(); }));
        // Its start context is resolved too: what the start read off the main thread (the window
        // title, the selection, the processing settings) is in, whatever virtual time comes next.
        ASSERT_TRUE(runUntil([this] {
            return engine().activeCaptureConfiguration() && engine().activeCaptureConfiguration()->startContext.isFinished();
        }));
    }

    // A capture started and cancelled, so that the engine's generation moves on by one; a text
    // delivered for it goes to `target`.
    void passOneGeneration(const RecordingPasteTargetSelection &target = RecordingPasteTargetSelection::frozen(std::nullopt))
    {
        startRecording(target);
        engine().cancelRecording();
    }

    // Stops and waits until the pipeline has left the transcribing state.
    void stopAndWait()
    {
        engine().stopAndTranscribe();
        ASSERT_TRUE(runUntil([this] { return !engine().isTranscribing(); }));
    }

    QString log() const
    {
        NativeAppLog::waitForWrites();
        QFile file(home.filePath(QStringLiteral(".tavro/quorvantis/Quorvantis.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    TemporaryHome home;
    QString suiteName = QStringLiteral("engine-test.") + newUuidText();
    FakeScheduler scheduler;
    // Set before the engine is first used: a standalone engine has no provider, and one that
    // installs global handlers owns its triggers.
    std::shared_ptr<FakeTranscriptionProvider> provider = std::make_shared<FakeTranscriptionProvider>();
    bool installsGlobalHandlers = false;
    // The user's home folder as the engine sees it; the real one when none.
    std::optional<QString> userHome;
    // The process environment as the engine sees it.
    QProcessEnvironment environment;
    // The connections of a standalone engine's live transcription.
    FakeHostedSockets realtimeSockets;
    // Where a standalone engine's chat requests go, and how; the network on the engine's scheduler
    // when no transport is given.
    ChatCompletionsEndpoint chatEndpoint;
    SpeechIntentClassifier::Transport chatTransport;
    // The keyring a standalone engine reads its own key from; the desktop's when none.
    std::shared_ptr<SecretStore> secrets;

private:
    std::unique_ptr<RecordingEngine> m_engine;
};
