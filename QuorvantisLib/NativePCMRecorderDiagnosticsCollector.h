// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisLib/NativePCMRecorderDiagnostics.h>
#include <QuorvantisPlatform/AudioFormat.h>

#include <mutex>

// Accumulates what one recorder sees during a capture: formats, tap buffer and converted signal
// statistics, conversion failures, engine start and configuration changes. Disabled, every call
// returns at once. finish() yields the one snapshot; nothing is ever reset.
class NativePCMRecorderDiagnosticsCollector {
public:
    // Both arguments are kept in const members, fixed for the collector's life. The mutex makes
    // the collector neither copyable nor movable, so it has to be shared by reference or pointer.
    NativePCMRecorderDiagnosticsCollector(NativePCMRecorderDiagnosticsConfiguration configuration,
                                          NativePCMRecorderTapFormatSelection tapFormatSelection);

    // The reference points into the collector and is valid only as long as it lives. The member is
    // const, so reading it needs no lock.
    const NativePCMRecorderDiagnosticsConfiguration &configuration() const { return m_configuration; }

    void recordStart(const AudioFormat &inputScopeFormat, const AudioFormat &outputScopeFormat,
                     const AudioFormat &tapFormat);
    void recordEngineStart(bool succeeded, bool engineRunning);
    void recordCallback(const AudioBuffer &buffer, const AudioFormat &expectedFormat);
    void recordConverted(const QByteArray &bytes);
    // The code is optional, so a failure can be reported without one.
    void recordConversionFailure(std::optional<int> errorCode);
    void recordConfigurationChange(bool engineRunning);
    // The snapshot, the first time only.
    std::optional<NativePCMRecorderDiagnosticsSnapshot> finish(bool engineRunning);

    static NativePCMRecorderFormatSummary summary(const AudioFormat &format);

private:
    // Running totals instead of stored samples. A sum of squares and a count are enough for an RMS
    // at any moment: 0.5 and -0.5 add up to 0.5 over two samples, which gives an RMS of 0.5.
    struct MutableSignalSummary {
        qint64 bufferCount = 0;
        qint64 byteCount = 0;
        qint64 frameCount = 0;
        qint64 sampleCount = 0;
        qint64 nonzeroSampleCount = 0;
        double peakAbs = 0;
        double sumSquares = 0;

        void addValue(double value);
        NativePCMRecorderSignalSummary snapshot() const;
    };
    // Static, so it has no m_lock to take: guarding a summary that threads share falls to the
    // caller.
    static void add(const AudioBuffer &buffer, MutableSignalSummary &summary);
    static void addPCM16(const QByteArray &data, MutableSignalSummary &summary);

    const NativePCMRecorderDiagnosticsConfiguration m_configuration;
    const NativePCMRecorderTapFormatSelection m_tapFormatSelection;
    // Not mutable, so a const method cannot lock it. The two const members above need no guarding.
    std::mutex m_lock;
    std::optional<NativePCMRecorderFormatSummary> m_inputScopeFormat;
    std::optional<NativePCMRecorderFormatSummary> m_outputScopeFormat;
    std::optional<NativePCMRecorderFormatSummary> m_tapFormat;
    // Equal first and last formats do not prove that nothing changed in between: A, B, A ends
    // where it began, and only a count of changes can show the B.
    std::optional<NativePCMRecorderFormatSummary> m_firstCallbackFormat;
    std::optional<NativePCMRecorderFormatSummary> m_lastCallbackFormat;
    int m_callbackFormatChangeCount = 0;
    int m_callbackFormatMismatchCount = 0;
    MutableSignalSummary m_raw;
    MutableSignalSummary m_converted;
    int m_conversionEmptyOutputCount = 0;
    int m_conversionFailureCount = 0;
    std::optional<int> m_lastConversionErrorCode;
    // Three states: empty while unknown, then true or false.
    std::optional<bool> m_engineRunningAfterStart;
    // A plain bool, unlike the two around it: false does not tell a stopped engine from a value
    // that was never set.
    bool m_engineRunningAtStop = false;
    std::optional<bool> m_engineStartSucceeded;
    int m_configurationChangeCount = 0;
    // A list, so that several changes can each keep their own running state, in order.
    QList<bool> m_configurationChangeRunningStates;
    bool m_didFinish = false;
};
