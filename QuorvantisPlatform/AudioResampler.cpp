// SPDX-License-Identifier: GPL-3.0-or-later
#include "AudioResampler.h"

#include <soxr.h>

// Wraps a soxr stream that turns mono float samples into 16-bit ones at another rate. create()
// sets the stream up, process() feeds it and drain() flushes it. They share the stream's state, so
// buffers must arrive in the order of the audio, with drain() last.
std::unique_ptr<AudioResampler> AudioResampler::create(double inputRateHz, double outputRateHz)
{
    // The negated comparisons reject NaN as well as zero and negative rates.
    if (!(inputRateHz > 0) || !(outputRateHz > 0))
        return nullptr;
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    soxr_t resampler = soxr_create(inputRateHz, outputRateHz, 1, &error, &io, &quality, nullptr);
    if (error || !resampler)
        return nullptr;
    return std::unique_ptr<AudioResampler>(new AudioResampler(resampler));
}

AudioResampler::~AudioResampler()
{
    soxr_delete(m_resampler);
}

std::optional<std::size_t> AudioResampler::process(const float *input, std::size_t inputFrames, qint16 *output,
                                                   std::size_t outputCapacity)
{
    // A null input would end the stream: an empty pass gets an empty buffer instead.
    static const float none = 0;
    std::size_t produced = 0;
    if (soxr_process(m_resampler, input ? input : &none, inputFrames, nullptr, output, outputCapacity, &produced))
        return std::nullopt;
    return produced;
}

std::optional<std::size_t> AudioResampler::drain(qint16 *output, std::size_t outputCapacity)
{
    std::size_t produced = 0;
    // The null input tells soxr that no more samples will come, so it releases what its filter
    // still holds.
    if (soxr_process(m_resampler, nullptr, 0, nullptr, output, outputCapacity, &produced))
        return std::nullopt;
    return produced;
}
