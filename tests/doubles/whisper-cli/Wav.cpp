// SPDX-License-Identifier: GPL-3.0-or-later
#include "Wav.h"

#include <QFile>
#include <QtEndian>

namespace {

// Walks the chunks of a RIFF WAVE file and gives its format and frame count. readWav checks that a
// chunk lies within the file before it reads the body, which is what lets u16 and u32 read at an
// offset without a check of their own.
quint32 u32(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

quint16 u16(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

} // namespace

std::optional<WavFormat> readWav(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return std::nullopt;
    std::optional<WavFormat> format;
    for (qsizetype at = 12; at + 8 <= bytes.size();) {
        const QByteArray id = bytes.mid(at, 4);
        const qint64 size = u32(bytes, at + 4);
        const qsizetype body = at + 8;
        if (body + size > bytes.size())
            return std::nullopt;
        if (id == "fmt " && size >= 16) {
            const bool pcm16 = u16(bytes, body) == 1 && u16(bytes, body + 14) == 16;
            format = WavFormat{.sampleRate = int(u32(bytes, body + 4)), .channels = u16(bytes, body + 2)};
            if (!pcm16 || format->sampleRate != 16000 || format->channels != 1)
                return std::nullopt;
        } else if (id == "data" && format) {
            // One frame is a single 16-bit sample, so 32000 bytes are 16000 frames. A data chunk
            // met before the format is skipped.
            format->frames = size / 2;
            return format;
        }
        // Chunks are padded to an even length that the size leaves out: a body of 5 bytes takes 6.
        at = body + size + (size & 1);
    }
    return std::nullopt;
}
