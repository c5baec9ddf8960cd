// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

// How one sample of an audio buffer is stored. Frames are always interleaved.
enum class AudioSampleFormat {
    unknown,
    uint8,
    int16,
    int32,
    float32,
    float64,
};

// Bytes of one sample, 0 for an unknown format.
int bytesPerSample(AudioSampleFormat format);

// The layout of PCM audio: rate, channels and sample storage.
struct AudioFormat {
    double sampleRateHz = 0;
    int channelCount = 0;
    AudioSampleFormat sampleFormat = AudioSampleFormat::unknown;

    int bytesPerFrame() const { return channelCount * bytesPerSample(sampleFormat); }
    bool operator==(const AudioFormat &) const = default;
};

// One buffer of interleaved frames as the audio input delivers it.
struct AudioBuffer {
    AudioFormat format;
    QByteArray data;

    // Whole frames in `data`; 0 when the format has no frame size.
    int frameCount() const;
};
