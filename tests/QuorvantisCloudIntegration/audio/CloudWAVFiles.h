// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisLib/capture/CaptureWav.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <unistd.h>

// Source files for the canonical cloud WAV's tests.

// A 16-bit PCM WAV of `frames` frames of a 440 Hz tone at half of full scale on every channel.
inline QByteArray toneWav(quint32 sampleRate, quint16 channels, qint64 frames)
{
    QByteArray pcm(frames * channels * 2, Qt::Uninitialized);
    for (qint64 frame = 0; frame < frames; ++frame) {
        const double t = double(frame) / sampleRate;
        const qint16 sample = qint16(std::lround(16384 * std::sin(2 * std::numbers::pi * 440 * t)));
        for (qint64 channel = 0; channel < channels; ++channel)
            qToLittleEndian(sample, pcm.data() + (frame * channels + channel) * 2);
    }
    return wavHeader(quint64(pcm.size()), sampleRate, channels, 16) + pcm;
}

inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// `head`, then zeros without disk blocks up to `size` bytes.
inline void writeSparse(const QString &path, const QByteArray &head, qint64 size)
{
    writeBytes(path, head);
    ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), off_t(size)), 0);
}

inline quint32 uint32At(const QByteArray &bytes, qsizetype offset)
{
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}
