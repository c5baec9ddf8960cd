// SPDX-License-Identifier: GPL-3.0-or-later
#include "NativePCMRecorderDiagnosticsCollector.h"

#include <QtEndian>

#include <cmath>
#include <cstring>

namespace {

// Configuration changes whose running state is kept; later ones are only counted.
constexpr qsizetype kKeptRunningStates = 16;

// Copies the bytes instead of casting the pointer, since a byte buffer promises no alignment for
// T. The value is read in the host's byte order, and the caller keeps the index within the buffer.
template<typename T>
T readSample(const char *data, qsizetype index)
{
    T value;
    std::memcpy(&value, data + index * qsizetype(sizeof(T)), sizeof(T));
    return value;
}

} // namespace

// The configuration is const from here on, which is why the record methods can test `enabled`
// before they take m_lock.
NativePCMRecorderDiagnosticsCollector::NativePCMRecorderDiagnosticsCollector(
    NativePCMRecorderDiagnosticsConfiguration configuration,
    NativePCMRecorderTapFormatSelection tapFormatSelection)
    : m_configuration(std::move(configuration))
{
    m_snapshot.tapFormatSelection = tapFormatSelection;
}

NativePCMRecorderFormatSummary NativePCMRecorderDiagnosticsCollector::summary(const AudioFormat &format)
{
    quint32 commonFormat = 0;
    switch (format.sampleFormat) {
    case AudioSampleFormat::float32:
        commonFormat = 1;
        break;
    case AudioSampleFormat::float64:
        commonFormat = 2;
        break;
    case AudioSampleFormat::int16:
        commonFormat = 3;
        break;
    case AudioSampleFormat::int32:
        commonFormat = 4;
        break;
    // Both keep the 0 set above, so a switch between these two alone does not show up as a
    // different format.
    case AudioSampleFormat::uint8:
    case AudioSampleFormat::unknown:
        break;
    }
    // The audio input delivers interleaved frames only.
    return {format.sampleRateHz, format.channelCount, true, commonFormat};
}

// The recorder calls this before it checks the formats, so the snapshot of a refused start still
// shows what the device reported.
void NativePCMRecorderDiagnosticsCollector::recordStart(const AudioFormat &inputScopeFormat,
                                                        const AudioFormat &outputScopeFormat,
                                                        const AudioFormat &tapFormat)
{
    if (!m_configuration.enabled)
        return;
    const std::lock_guard lock(m_lock);
    m_snapshot.inputScopeFormat = summary(inputScopeFormat);
    m_snapshot.outputScopeFormat = summary(outputScopeFormat);
    m_snapshot.tapFormat = summary(tapFormat);
}

// The two values are kept apart: one is the outcome of the start, the other what the input itself
// reported right afterwards. Failed starts come through here too, just before finish().
void NativePCMRecorderDiagnosticsCollector::recordEngineStart(bool succeeded, bool engineRunning)
{
    if (!m_configuration.enabled)
        return;
    const std::lock_guard lock(m_lock);
    m_snapshot.engineStartSucceeded = succeeded;
    m_snapshot.engineRunningAfterStart = engineRunning;
}

// Counts format changes between neighbouring buffers and, separately, buffers that differ from the
// tap format. With A expected, the formats A, A, B, A give two changes (A to B, B to A) and one
// mismatch (B).
void NativePCMRecorderDiagnosticsCollector::recordCallback(const AudioBuffer &buffer,
                                                           const AudioFormat &expectedFormat)
{
    if (!m_configuration.enabled)
        return;
    const std::lock_guard lock(m_lock);
    const NativePCMRecorderFormatSummary current = summary(buffer.format);
    // The first buffer has nothing to be compared with, so it only sets the starting point and
    // counts as no change.
    if (!m_snapshot.firstCallbackFormat)
        m_snapshot.firstCallbackFormat = current;
    else if (!m_snapshot.lastCallbackFormat || *m_snapshot.lastCallbackFormat != current)
        ++m_snapshot.callbackFormatChangeCount;
    m_snapshot.lastCallbackFormat = current;
    if (current != summary(expectedFormat))
        ++m_snapshot.callbackFormatMismatchCount;
    add(buffer, m_raw);
}

// Takes both live output and the tail. The recorder skips empty tail chunks beforehand, so the
// empty count comes from live buffers.
void NativePCMRecorderDiagnosticsCollector::recordConverted(const QByteArray &bytes)
{
    if (!m_configuration.enabled)
        return;
    const std::lock_guard lock(m_lock);
    if (bytes.isEmpty())
        ++m_snapshot.conversionEmptyOutputCount;
    else
        addPCM16(bytes, m_converted);
}

void NativePCMRecorderDiagnosticsCollector::recordConversionFailure(std::optional<int> errorCode)
{
    if (!m_configuration.enabled)
        return;
    const std::lock_guard lock(m_lock);
    ++m_snapshot.conversionFailureCount;
    // Describes the latest failure only: one without a code also clears the code of an earlier
    // failure.
    m_snapshot.lastConversionErrorCode = errorCode;
}

void NativePCMRecorderDiagnosticsCollector::recordChunkHandlerFailure()
{
    if (!m_configuration.enabled)
        return;
    const std::lock_guard lock(m_lock);
    ++m_snapshot.chunkHandlerFailureCount;
}

void NativePCMRecorderDiagnosticsCollector::recordConfigurationChange(bool engineRunning)
{
    if (!m_configuration.enabled)
        return;
    const std::lock_guard lock(m_lock);
    ++m_snapshot.configurationChangeCount;
    // The count goes on past the limit: 20 changes give a count of 20 and the running states of
    // the first 16.
    if (m_snapshot.configurationChangeRunningStates.size() < kKeptRunningStates)
        m_snapshot.configurationChangeRunningStates.append(engineRunning);
}

// Folds both signal summaries into the snapshot and returns a copy. The flag is tested and set
// under the lock, so of two racing calls only one gets the snapshot. Whatever is recorded later
// still changes the counters but is no longer handed over.
std::optional<NativePCMRecorderDiagnosticsSnapshot>
NativePCMRecorderDiagnosticsCollector::finish(bool engineRunning)
{
    if (!m_configuration.enabled)
        return std::nullopt;
    const std::lock_guard lock(m_lock);
    if (m_didFinish)
        return std::nullopt;
    m_didFinish = true;
    m_snapshot.engineRunningAtStop = engineRunning;
    m_snapshot.raw = m_raw.snapshot();
    m_snapshot.converted = m_converted.snapshot();
    return m_snapshot;
}

// A zero counts as a sample and so lowers the RMS. NaN and infinity count as nonzero samples but
// stay out of the peak and the sum, because a single one would spoil both for the rest of the
// capture.
void NativePCMRecorderDiagnosticsCollector::MutableSignalSummary::addValue(double value)
{
    ++sampleCount;
    if (value == 0)
        return;
    ++nonzeroSampleCount;
    if (std::isfinite(value)) {
        peakAbs = std::max(peakAbs, std::abs(value));
        sumSquares += value * value;
    }
}

// The samples 0.5, -0.5, 0, 0 have a sum of squares of 0.5; divided by 4 that is 0.125, so the RMS
// is about 0.354 while the peak is 0.5. Without samples the RMS is 0 rather than a division by
// zero.
NativePCMRecorderSignalSummary NativePCMRecorderDiagnosticsCollector::MutableSignalSummary::snapshot() const
{
    // Copies only the base part; the sum of squares stays behind.
    NativePCMRecorderSignalSummary summary = *this;
    summary.rms = sampleCount >= 1 ? std::sqrt(sumSquares / double(sampleCount)) : 0.0;
    return summary;
}

// Counts the samples of all channels one by one, in the order they lie in the buffer. byteCount
// takes the whole size, but an incomplete last sample is not read: 10 bytes of float32 give 2
// samples. An empty buffer still counts as a buffer.
void NativePCMRecorderDiagnosticsCollector::add(const AudioBuffer &buffer, MutableSignalSummary &summary)
{
    ++summary.bufferCount;
    summary.frameCount += buffer.frameCount();
    const qsizetype size = buffer.data.size();
    summary.byteCount += size;
    if (size == 0)
        return;
    const char *data = buffer.data.constData();
    switch (buffer.format.sampleFormat) {
    case AudioSampleFormat::float32:
        for (qsizetype i = 0; i < size / 4; ++i)
            summary.addValue(readSample<float>(data, i));
        break;
    case AudioSampleFormat::float64:
        for (qsizetype i = 0; i < size / 8; ++i)
            summary.addValue(readSample<double>(data, i));
        break;
    case AudioSampleFormat::int16:
        // Dividing by 32768 maps -32768 to exactly -1 and 32767 to just under 1.
        for (qsizetype i = 0; i < size / 2; ++i)
            summary.addValue(readSample<qint16>(data, i) / 32768.0);
        break;
    case AudioSampleFormat::int32:
        for (qsizetype i = 0; i < size / 4; ++i)
            summary.addValue(readSample<qint32>(data, i) / 2147483648.0);
        break;
    case AudioSampleFormat::uint8:
    case AudioSampleFormat::unknown:
        for (qsizetype i = 0; i < size; ++i)
            summary.addValue(quint8(data[i]) / 255.0);
        break;
    }
}

// The converted stream is mono, so frames equal samples. It is little-endian by definition, hence
// the explicit conversion instead of readSample(). An odd last byte is counted in byteCount but
// not read: 5 bytes give 2 samples.
void NativePCMRecorderDiagnosticsCollector::addPCM16(const QByteArray &data, MutableSignalSummary &summary)
{
    const qsizetype samples = data.size() / 2;
    ++summary.bufferCount;
    summary.byteCount += data.size();
    summary.frameCount += samples;
    for (qsizetype i = 0; i < samples; ++i)
        summary.addValue(qFromLittleEndian<qint16>(data.constData() + 2 * i) / 32768.0);
}
