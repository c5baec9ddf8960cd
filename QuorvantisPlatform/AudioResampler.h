// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <cstddef>
#include <memory>
#include <optional>

struct soxr;

// A high-quality sample-rate converter for one mono stream: float samples in, signed 16-bit
// samples in host order out, rounded and clipped without dither (dither would turn digital
// silence into noise). Input is always taken whole; output that does not fit the caller's buffer
// is held for the next call.
class AudioResampler {
public:
    // Null when the rates cannot be converted.
    [[nodiscard]] static std::unique_ptr<AudioResampler> create(double inputRateHz, double outputRateHz);
    AudioResampler(const AudioResampler &) = delete;
    AudioResampler &operator=(const AudioResampler &) = delete;
    ~AudioResampler();

    // Takes `inputFrames` frames and writes at most `outputCapacity` frames; the number written,
    // or none when the converter fails.
    std::optional<std::size_t> process(const float *input, std::size_t inputFrames, qint16 *output,
                                       std::size_t outputCapacity);
    // Ends the input and writes at most `outputCapacity` frames of what is still held; call again
    // until it writes fewer than asked. None when the converter fails.
    std::optional<std::size_t> drain(qint16 *output, std::size_t outputCapacity);

private:
    explicit AudioResampler(soxr *resampler) : m_resampler(resampler) {}

    soxr *m_resampler;
};
