// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/AudioFormat.h>
#include <QuorvantisPlatform/AudioResampler.h>

#include <QByteArray>
#include <QList>

#include <memory>
#include <optional>
#include <vector>

// Converts microphone buffers of one capture to the capture format: signed 16-bit little-endian
// mono at 24 kHz. Each buffer yields its share of output frames (rate ratio times its frames),
// after a short lead-in, although the resampler itself produces them in uneven blocks; what is
// held back is released by drainTail().
class CaptureAudioConverter {
public:
    // How the input's channels become one: averaged, or channel 0 alone.
    enum class ChannelMix { downMix, firstChannel };

    static constexpr double kOutputSampleRateHz = 24000;
    static constexpr int kTailPassFrames = 4096;
    // Output held back at the start, so that the resampler's uneven blocks never leave a buffer
    // short of its share (about 43 ms).
    static constexpr int kLeadInFrames = 1024;

    // Null when the input format cannot be converted (no channels, no rate, unknown samples).
    [[nodiscard]] static std::unique_ptr<CaptureAudioConverter> create(const AudioFormat &input,
                                                                       ChannelMix mix);
    CaptureAudioConverter(const CaptureAudioConverter &) = delete;
    CaptureAudioConverter &operator=(const CaptureAudioConverter &) = delete;

    // Output frames set aside for one input buffer: the rate ratio times its frames, truncated,
    // plus 512 frames of headroom for what the resampler held back before.
    static int outputCapacityFrames(double inputRateHz, int inputFrames);

    // The bytes converted from `buffer`; empty during the lead-in. None when the buffer is not in
    // the converter's input format or the resampler fails.
    std::optional<QByteArray> convert(const AudioBuffer &buffer);

    // Ends the input and returns what the resampler still holds, non-empty pieces in order, in
    // passes of kTailPassFrames; stops at the first failure with what it has.
    QList<QByteArray> drainTail();

private:
    CaptureAudioConverter(const AudioFormat &input, ChannelMix mix, std::unique_ptr<AudioResampler> resampler);
    void mixToMono(const AudioBuffer &buffer, int frames);

    AudioFormat m_input;
    ChannelMix m_mix;
    std::unique_ptr<AudioResampler> m_resampler;
    std::vector<float> m_mono;
    QByteArray m_pending;   // converted, not yet handed out
    double m_dueFrames = -kLeadInFrames;
};
