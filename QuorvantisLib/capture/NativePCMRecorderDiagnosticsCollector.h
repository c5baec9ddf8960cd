// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisLib/capture/NativePCMRecorderDiagnostics.h>
#include <QuorvantisPlatform/AudioFormat.h>

#include <mutex>

// Accumulates what one recorder sees during a capture: formats, tap buffer and converted signal
// statistics, conversion failures, engine start and configuration changes. Disabled, every call
// returns at once. finish() yields the one snapshot; nothing is ever reset.
class NativePCMRecorderDiagnosticsCollector {
public:
    NativePCMRecorderDiagnosticsCollector(NativePCMRecorderDiagnosticsConfiguration configuration,
                                          NativePCMRecorderTapFormatSelection tapFormatSelection);

    const NativePCMRecorderDiagnosticsConfiguration &configuration() const { return m_configuration; }

    void recordStart(const AudioFormat &inputScopeFormat, const AudioFormat &outputScopeFormat,
                     const AudioFormat &tapFormat);
    void recordEngineStart(bool succeeded, bool engineRunning);
    void recordCallback(const AudioBuffer &buffer, const AudioFormat &expectedFormat);
    void recordConverted(const QByteArray &bytes);
    void recordConversionFailure(std::optional<int> errorCode);
    void recordChunkHandlerFailure();
    void recordConfigurationChange(bool engineRunning);
    // The snapshot, the first time only.
    std::optional<NativePCMRecorderDiagnosticsSnapshot> finish(bool engineRunning);

    static NativePCMRecorderFormatSummary summary(const AudioFormat &format);

private:
    // The running counts; the RMS is worked out from the sum of squares when the summary is read.
    struct MutableSignalSummary : NativePCMRecorderSignalSummary {
        double sumSquares = 0;

        void addValue(double value);
        NativePCMRecorderSignalSummary snapshot() const;
    };
    static void add(const AudioBuffer &buffer, MutableSignalSummary &summary);
    static void addPCM16(const QByteArray &data, MutableSignalSummary &summary);

    const NativePCMRecorderDiagnosticsConfiguration m_configuration;
    std::mutex m_lock;
    // What finish() hands over; the two signal summaries are folded in then.
    NativePCMRecorderDiagnosticsSnapshot m_snapshot;
    MutableSignalSummary m_raw;
    MutableSignalSummary m_converted;
    bool m_didFinish = false;
};
