// SPDX-License-Identifier: GPL-3.0-or-later
#include "AudioFormat.h"

// Gives the byte size of a sample and, from it, the whole frames in a buffer; an unknown format
// yields 0, which frameCount() checks before dividing.
int bytesPerSample(AudioSampleFormat format)
{
    switch (format) {
    case AudioSampleFormat::uint8:
        return 1;
    case AudioSampleFormat::int16:
        return 2;
    case AudioSampleFormat::int32:
    case AudioSampleFormat::float32:
        return 4;
    case AudioSampleFormat::float64:
        return 8;
    case AudioSampleFormat::unknown:
        break;
    }
    return 0;
}

int AudioBuffer::frameCount() const
{
    const int frameBytes = format.bytesPerFrame();
    // Stereo int16 has 4-byte frames, so 10 bytes count as 2 frames.
    return frameBytes > 0 ? int(data.size() / frameBytes) : 0;
}
