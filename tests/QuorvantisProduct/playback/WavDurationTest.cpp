// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisProduct/playback/WavDuration.h>

#include <QuorvantisLib/capture/CaptureWav.h>

#include <gtest/gtest.h>

namespace {
// Checks the length that wavDuration reports for WAV bytes built in memory: a recording made with
// the capture header writer, a file put together chunk by chunk with riffChunk, and inputs that
// must give no length at all.
QByteArray riffChunk(const QByteArray &id, const QByteArray &payload)
{
    QByteArray bytes = id;
    appendUInt32LE(bytes, quint32(payload.size()));
    return bytes + payload + (payload.size() % 2 ? QByteArray(1, '\0') : QByteArray());
}
}

TEST(WavDuration, ReadsTheLengthFromTheHeader)
{
    const QByteArray oneSecond(16000 * 2, '\0');
    const QByteArray ours = wavHeader(oneSecond.size(), 16000, 1, 16) + oneSecond;
    QByteArray format;
    appendUInt16LE(format, 1);
    appendUInt16LE(format, 2);
    appendUInt32LE(format, 48000);
    appendUInt32LE(format, 48000 * 4);
    appendUInt16LE(format, 4);
    appendUInt16LE(format, 16);
    // "odd" is 3 bytes long, so riffChunk adds a pad byte that the reader must skip to find the
    // next chunk. The data holds 96000 bytes at 192000 per second, which is 0.5 s.
    const QByteArray withList = "RIFF" + QByteArray(4, '\0') + "WAVE" + riffChunk("LIST", "odd") + riffChunk("fmt ", format)
        + riffChunk("data", QByteArray(48000 * 4 / 2, '\0'));

    // The cut file keeps 24000 of its 32000 sample bytes, so 0.75 s is expected although its
    // header still states 32000.
    const struct {
        const char *name;
        QByteArray bytes;
        std::optional<double> duration;
    } cases[] = {
        {"our capture WAV", ours, 1.0},
        {"cut short after its header", ours.first(ours.size() - 8000), 0.75},
        {"another riffChunk first", withList, 0.5},
        {"no data riffChunk", ours.first(36), std::nullopt},
        {"not RIFF", "ID3" + ours, std::nullopt},
        {"empty", QByteArray(), std::nullopt},
    };
    for (const auto &wavCase : cases) {
        SCOPED_TRACE(wavCase.name);
        EXPECT_EQ(wavDuration(wavCase.bytes), wavCase.duration);
    }
}
