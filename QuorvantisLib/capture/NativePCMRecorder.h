// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/SerialQueue.h>
#include <QuorvantisLib/capture/NativePCMRecorderDiagnosticsCollector.h>
#include <QuorvantisLib/capture/NativePCMRecorderError.h>
#include <QuorvantisLib/transcription/RecordingProvider.h>
#include <QuorvantisPlatform/AudioInput.h>
#include <QuorvantisPlatform/CaptureAudioConverter.h>

#include <QByteArray>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Turns the default microphone into chunks of signed 16-bit little-endian mono PCM at 24 kHz,
// handed to the chunk callback one at a time on a serial delivery thread. stop() delivers what
// the converter still holds before it returns; called from inside the callback it returns at
// once and finishes on a stop thread. A stopped recorder can be started again.
class NativePCMRecorder : public PCMRecordingSource {
public:
    using ChunkCallback = std::function<void(const QByteArray &)>;

    static constexpr int kTapFrames = 1024;

    NativePCMRecorder(std::unique_ptr<AudioInput> input, ChunkCallback onPCM,
                      NativePCMRecorderDiagnosticsConfiguration diagnostics =
                          NativePCMRecorderDiagnosticsConfiguration::disabled(),
                      NativePCMRecorderTapFormatSelection tapFormatSelection =
                          NativePCMRecorderTapFormatSelection::inputScope);
    NativePCMRecorder(const NativePCMRecorder &) = delete;
    NativePCMRecorder &operator=(const NativePCMRecorder &) = delete;
    // Stops a running capture completely first. Must not run inside the chunk callback.
    ~NativePCMRecorder() override;

    // Throws NativePCMRecorderError; afterwards the recorder is idle and can be started again.
    void start() override;
    void stop() override;

private:
    enum class LifecycleState { idle, starting, running, stopping };

    void processInputBuffer(const AudioBuffer &buffer);
    QByteArray convert(const AudioBuffer &buffer, CaptureAudioConverter &converter);
    void deliverPCM(const QByteArray &bytes);
    void stopCaptureAndFinish();
    [[noreturn]] void failStart(NativePCMRecorderError::Case errorCase);
    void resetAfterStartFailure();
    void installConfigurationObserver();
    void removeConfigurationObserver();
    void handOver(std::optional<NativePCMRecorderDiagnosticsSnapshot> snapshot);

    const std::unique_ptr<AudioInput> m_input;
    const ChunkCallback m_onPCM;
    NativePCMRecorderDiagnosticsCollector m_diagnostics;
    const NativePCMRecorderTapFormatSelection m_tapFormatSelection;

    // Guards the fields below it; notified whenever the state becomes running or idle and when
    // the last in-flight tap buffer is done.
    std::mutex m_lifecycle;
    std::condition_variable m_lifecycleChanged;
    std::shared_ptr<CaptureAudioConverter> m_converter;
    std::optional<AudioFormat> m_inputFormat;
    LifecycleState m_state = LifecycleState::idle;
    bool m_acceptingCallbacks = false;
    int m_inFlightCallbacks = 0;

    // Held around every use of the converter.
    std::mutex m_conversionLock;

    // Last, so that they finish their work before anything they use goes away.
    SerialQueue m_deliveryQueue{QStringLiteral("com.tavro.quorvantis.native-pcm-delivery")};
    SerialQueue m_stopWorkQueue{QStringLiteral("com.tavro.quorvantis.native-pcm-stop")};
};
