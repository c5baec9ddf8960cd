// SPDX-License-Identifier: GPL-3.0-or-later
#include "CaptureAudioConverter.h"

#include <algorithm>
#include <cstring>

// The resampler writes 16-bit samples in host order; the capture format is little-endian.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN);

namespace {

// Turns captured buffers into 24 kHz mono and pays the result out at an even pace. convert() mixes
// into m_mono, appends the resampler's output to m_pending and hands out only what m_dueFrames
// allows. drainTail() flushes the resampler and empties m_pending; it ends the input, so it must
// come after the last convert().
template<typename T>
T sampleAt(const char *data, qsizetype index)
{
    T value;
    // Copied bytewise because the raw data need not be aligned for T.
    std::memcpy(&value, data + index * qsizetype(sizeof(T)), sizeof(T));
    return value;
}

// Integer samples are divided by the size of their negative range, so int16 -32768 becomes -1 and
// 32767 just under 1. Unsigned bytes are centred first: 128 becomes 0. Floating-point samples pass
// through unscaled and unclipped.
float normalisedSample(const char *data, qsizetype index, AudioSampleFormat format)
{
    switch (format) {
    case AudioSampleFormat::uint8:
        return (float(sampleAt<quint8>(data, index)) - 128.0f) / 128.0f;
    case AudioSampleFormat::int16:
        return float(sampleAt<qint16>(data, index)) / 32768.0f;
    case AudioSampleFormat::int32:
        return float(double(sampleAt<qint32>(data, index)) / 2147483648.0);
    case AudioSampleFormat::float32:
        return sampleAt<float>(data, index);
    case AudioSampleFormat::float64:
        return float(sampleAt<double>(data, index));
    case AudioSampleFormat::unknown:
        break;
    }
    return 0;
}

} // namespace

std::unique_ptr<CaptureAudioConverter> CaptureAudioConverter::create(const AudioFormat &input,
                                                                     ChannelMix mix)
{
    if (input.channelCount <= 0 || !(input.sampleRateHz > 0) || input.bytesPerFrame() == 0)
        return nullptr;
    auto resampler = AudioResampler::create(input.sampleRateHz, kOutputSampleRateHz);
    if (!resampler)
        return nullptr;
    return std::unique_ptr<CaptureAudioConverter>(new CaptureAudioConverter(input, mix, std::move(resampler)));
}

CaptureAudioConverter::CaptureAudioConverter(const AudioFormat &input, ChannelMix mix,
                                             std::unique_ptr<AudioResampler> resampler)
    : m_input(input)
    , m_mix(mix)
    , m_resampler(std::move(resampler))
{
}

int CaptureAudioConverter::outputCapacityFrames(double inputRateHz, int inputFrames)
{
    // For 480 frames at 48 kHz this is 240 + 512 = 752.
    return int(quint32(kOutputSampleRateHz / inputRateHz * double(inputFrames))) + 512;
}

std::optional<QByteArray> CaptureAudioConverter::convert(const AudioBuffer &buffer)
{
    if (buffer.format != m_input)
        return std::nullopt;
    const int frames = buffer.frameCount();
    mixToMono(buffer, frames);

    const int capacity = outputCapacityFrames(m_input.sampleRateHz, frames);
    const qsizetype kept = m_pending.size();
    // Makes room behind the bytes still waiting, two per frame, so the resampler can write
    // straight into place.
    m_pending.resize(kept + qsizetype(capacity) * 2);
    const std::optional<size_t> produced = m_resampler->process(
        m_mono.data(), size_t(frames), reinterpret_cast<qint16 *>(m_pending.data() + kept), size_t(capacity));
    // Cuts off the room left unwritten; after a failure m_pending is back at its earlier length.
    m_pending.truncate(kept + (produced ? qsizetype(*produced) * 2 : 0));
    if (!produced)
        return std::nullopt;

    // The count starts at -1024. With 480-frame buffers at 48 kHz each call adds 240, so four
    // calls reach -64 and hand out nothing, and the fifth makes 176 frames due.
    m_dueFrames += kOutputSampleRateHz / m_input.sampleRateHz * double(frames);
    const qsizetype handed = std::min(m_pending.size() / 2, qsizetype(std::max(m_dueFrames, 0.0)));
    if (handed == 0)
        return QByteArray();
    // Only whole frames actually handed out are subtracted, so a fraction or a shortfall stays due
    // for the next call.
    m_dueFrames -= double(handed);
    QByteArray output = m_pending.left(handed * 2);
    m_pending.remove(0, handed * 2);
    return output;
}

QList<QByteArray> CaptureAudioConverter::drainTail()
{
    for (;;) {
        const qsizetype kept = m_pending.size();
        m_pending.resize(kept + qsizetype(kTailPassFrames) * 2);
        const std::optional<size_t> produced =
            m_resampler->drain(reinterpret_cast<qint16 *>(m_pending.data() + kept), kTailPassFrames);
        m_pending.truncate(kept + (produced ? qsizetype(*produced) * 2 : 0));
        // A pass that does not fill its room means the resampler is empty.
        if (!produced || *produced < size_t(kTailPassFrames))
            break;
    }
    QList<QByteArray> tail;
    // Frames left over from convert() come first, and the last piece may be shorter: 5000 frames
    // give pieces of 4096 and 904.
    for (qsizetype offset = 0; offset < m_pending.size(); offset += qsizetype(kTailPassFrames) * 2)
        tail.append(m_pending.mid(offset, qsizetype(kTailPassFrames) * 2));
    m_pending.clear();
    return tail;
}

void CaptureAudioConverter::mixToMono(const AudioBuffer &buffer, int frames)
{
    m_mono.resize(size_t(frames));
    const char *data = buffer.data.constData();
    const int channels = m_input.channelCount;
    const AudioSampleFormat format = m_input.sampleFormat;
    if (m_mix == ChannelMix::firstChannel || channels == 1) {
        for (int frame = 0; frame < frames; ++frame)
            m_mono[size_t(frame)] = normalisedSample(data, qsizetype(frame) * channels, format);
        return;
    }
    // Averaging instead of summing keeps the mix within the range of the channels.
    const float scale = 1.0f / float(channels);
    for (int frame = 0; frame < frames; ++frame) {
        float sum = 0;
        for (int channel = 0; channel < channels; ++channel)
            sum += normalisedSample(data, qsizetype(frame) * channels + channel, format);
        m_mono[size_t(frame)] = sum * scale;
    }
}
