// SPDX-License-Identifier: GPL-3.0-or-later
#include "WavDuration.h"

#include <QBuffer>
#include <QtEndian>

namespace {
// Headers before the data chunk are small; a file that needs more is not one of ours.
constexpr int maximumChunksBeforeData = 32;

std::optional<quint32> readUInt32LE(QBuffer &wav)
{
    char bytes[4];
    if (wav.read(bytes, 4) != 4)
        return std::nullopt;
    return qFromLittleEndian<quint32>(bytes);
}

// A buffer warns of a seek past its end; that is a file cut short here.
bool seekWithin(QBuffer &wav, qint64 position)
{
    return position <= wav.size() && wav.seek(position);
}
}

std::optional<double> wavDuration(const QByteArray &bytes)
{
    QBuffer wav;
    wav.setData(bytes);
    wav.open(QIODevice::ReadOnly);
    if (wav.read(4) != "RIFF" || !readUInt32LE(wav) || wav.read(4) != "WAVE")
        return std::nullopt;
    std::optional<quint32> byteRate;
    for (int chunk = 0; chunk < maximumChunksBeforeData; ++chunk) {
        const QByteArray id = wav.read(4);
        const std::optional<quint32> size = readUInt32LE(wav);
        if (id.size() != 4 || !size)
            return std::nullopt;
        const qint64 start = wav.pos();
        if (id == "fmt ") {
            if (*size < 16 || !seekWithin(wav, start + 8))
                return std::nullopt;
            byteRate = readUInt32LE(wav);
        } else if (id == "data") {
            if (!byteRate || *byteRate == 0)
                return std::nullopt;
            const qint64 present = std::min<qint64>(*size, wav.size() - start);
            return double(present) / double(*byteRate);
        }
        // Chunks are padded to an even size.
        if (!seekWithin(wav, start + *size + (*size & 1)))
            return std::nullopt;
    }
    return std::nullopt;
}
