// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisLib/capture/CaptureWav.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <algorithm>
#include <cmath>

#include <vector>

// WAV files the waveform tests write: 16-bit integer PCM as our recordings are, and 32-bit float
// PCM in its plain and its extensible form.
namespace waveform_files {

inline QByteArray int16Samples(const std::vector<double> &samples)
{
    QByteArray pcm;
    for (const double sample : samples)
        appendUInt16LE(pcm, quint16(qint16(std::lround(std::clamp(sample, -1.0, 1.0) * 32767))));
    return pcm;
}

// Interleaved samples as 16-bit integer PCM at 24 kHz.
inline void writeInt16(const QString &path, const std::vector<double> &samples, quint16 channels = 1)
{
    writeWAV(int16Samples(samples), 24000, channels, 16, path);
}

// Interleaved samples as 32-bit float PCM at 24 kHz: format 3, or WAVE_FORMAT_EXTENSIBLE with the
// float sub-format.
inline void writeFloat(const QString &path, const std::vector<float> &samples, quint16 channels = 1,
                       bool extensible = false)
{
    QByteArray data;
    for (const float sample : samples) {
        char bytes[4];
        qToLittleEndian<float>(sample, bytes);
        data.append(bytes, 4);
    }
    const quint16 blockAlign = quint16(channels * 4);
    QByteArray format;
    appendUInt16LE(format, extensible ? 0xFFFE : 3);
    appendUInt16LE(format, channels);
    appendUInt32LE(format, 24000);
    appendUInt32LE(format, 24000U * blockAlign);
    appendUInt16LE(format, blockAlign);
    appendUInt16LE(format, 32);
    if (extensible) {
        appendUInt16LE(format, 22);
        appendUInt16LE(format, 32);
        appendUInt32LE(format, 0);
        format += QByteArray::fromHex("0300000000001000800000aa00389b71");
    }
    QByteArray file = "RIFF....WAVEfmt ";
    appendUInt32LE(file, quint32(format.size()));
    file += format + "data";
    appendUInt32LE(file, quint32(data.size()));
    file += data;
    qToLittleEndian<quint32>(quint32(file.size() - 8), file.data() + 4);
    QFile out(path);
    if (out.open(QIODevice::WriteOnly))
        out.write(file);
}
}
