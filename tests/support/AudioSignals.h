// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/AudioFormat.h>

#include <QByteArray>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <numbers>

// Test signals: sine tones in any input format, and measurements of 16-bit little-endian PCM.

// `frames` frames of a sine of `amplitude` (of full scale) at `frequencyHz` on the channels set
// in `channelMask` (bit n: channel n), silence on the others; starts at frame `firstFrame`.
inline AudioBuffer sineBuffer(const AudioFormat &format, int frames, double amplitude,
                              double frequencyHz = 440, qint64 firstFrame = 0,
                              unsigned channelMask = ~0u)
{
    AudioBuffer buffer{format, QByteArray(qsizetype(frames) * format.bytesPerFrame(), '\0')};
    char *out = buffer.data.data();
    for (int frame = 0; frame < frames; ++frame) {
        const double t = double(firstFrame + frame) / format.sampleRateHz;
        const double tone = amplitude * std::sin(2 * std::numbers::pi * frequencyHz * t);
        for (int channel = 0; channel < format.channelCount; ++channel) {
            const double value = (channelMask >> channel) & 1u ? tone : 0.0;
            switch (format.sampleFormat) {
            case AudioSampleFormat::uint8: {
                const quint8 sample = quint8(std::lround(128 + value * 127));
                std::memcpy(out, &sample, 1);
                break;
            }
            case AudioSampleFormat::int16: {
                const qint16 sample = qint16(std::lround(value * 32767));
                std::memcpy(out, &sample, 2);
                break;
            }
            case AudioSampleFormat::int32: {
                const qint32 sample = qint32(std::lround(value * 2147483647.0));
                std::memcpy(out, &sample, 4);
                break;
            }
            case AudioSampleFormat::float32: {
                const float sample = float(value);
                std::memcpy(out, &sample, 4);
                break;
            }
            case AudioSampleFormat::float64:
                std::memcpy(out, &value, 8);
                break;
            case AudioSampleFormat::unknown:
                break;
            }
            out += bytesPerSample(format.sampleFormat);
        }
    }
    return buffer;
}

// Root mean square of 16-bit little-endian samples, normalised to full scale.
inline double pcm16Rms(const QByteArray &pcm)
{
    const qsizetype samples = pcm.size() / 2;
    if (samples == 0)
        return 0;
    double sum = 0;
    for (qsizetype i = 0; i < samples; ++i) {
        const double value = qFromLittleEndian<qint16>(pcm.constData() + 2 * i) / 32768.0;
        sum += value * value;
    }
    return std::sqrt(sum / double(samples));
}

// Largest absolute 16-bit sample.
inline int pcm16Peak(const QByteArray &pcm)
{
    int peak = 0;
    for (qsizetype i = 0; i + 1 < pcm.size(); i += 2)
        peak = std::max(peak, std::abs(int(qFromLittleEndian<qint16>(pcm.constData() + i))));
    return peak;
}
