// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisLib/capture/NativePCMRecorderTapFormatSelection.h>

#include <QList>

#include <functional>
#include <optional>

// A format as the diagnostics report it. `commonFormat`: 1 32-bit float, 2 64-bit float, 3 16-bit
// integer, 4 32-bit integer, 0 anything else.
struct NativePCMRecorderFormatSummary {
    double sampleRateHz = 0;
    int channelCount = 0;
    bool isInterleaved = true;
    quint32 commonFormat = 0;
    bool operator==(const NativePCMRecorderFormatSummary &) const = default;
};

// Running statistics of a stream of samples, normalised to -1...1.
struct NativePCMRecorderSignalSummary {
    qint64 bufferCount = 0;
    qint64 byteCount = 0;
    qint64 frameCount = 0;
    qint64 sampleCount = 0;
    qint64 nonzeroSampleCount = 0;
    double peakAbs = 0;
    double rms = 0;
    bool operator==(const NativePCMRecorderSignalSummary &) const = default;
};

// Everything one recorder observed during one capture, handed over once at its end.
struct NativePCMRecorderDiagnosticsSnapshot {
    NativePCMRecorderTapFormatSelection tapFormatSelection = NativePCMRecorderTapFormatSelection::inputScope;
    std::optional<NativePCMRecorderFormatSummary> inputScopeFormat;
    std::optional<NativePCMRecorderFormatSummary> outputScopeFormat;
    std::optional<NativePCMRecorderFormatSummary> tapFormat;
    std::optional<NativePCMRecorderFormatSummary> firstCallbackFormat;
    std::optional<NativePCMRecorderFormatSummary> lastCallbackFormat;
    int callbackFormatChangeCount = 0;
    int callbackFormatMismatchCount = 0;
    NativePCMRecorderSignalSummary raw;
    NativePCMRecorderSignalSummary converted;
    int conversionEmptyOutputCount = 0;
    int conversionFailureCount = 0;
    std::optional<int> lastConversionErrorCode;
    // Chunks whose handler threw; the capture went on without them.
    int chunkHandlerFailureCount = 0;
    std::optional<bool> engineRunningAfterStart;
    bool engineRunningAtStop = false;
    std::optional<bool> engineStartSucceeded;
    int configurationChangeCount = 0;
    QList<bool> configurationChangeRunningStates;
    bool operator==(const NativePCMRecorderDiagnosticsSnapshot &) const = default;
};

// Whether a recorder collects diagnostics, and where its snapshot goes (called on any thread).
struct NativePCMRecorderDiagnosticsConfiguration {
    bool enabled = false;
    std::function<void(const NativePCMRecorderDiagnosticsSnapshot &)> sink;

    static NativePCMRecorderDiagnosticsConfiguration disabled() { return {false, [](const auto &) {}}; }
};
