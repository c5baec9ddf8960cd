// SPDX-License-Identifier: GPL-3.0-or-later
#include "WavDuration.h"

#include <QFile>
#include <QtEndian>

namespace {
// Headers before the data chunk are small; a file that needs more is not one of ours.
constexpr int maximumChunksBeforeData = 32;

std::optional<quint32> readUInt32LE(QFile &file)
{
    char bytes[4];
    if (file.read(bytes, 4) != 4)
        return std::nullopt;
    return qFromLittleEndian<quint32>(bytes);
}
}

std::optional<double> wavDuration(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    if (file.read(4) != "RIFF" || !readUInt32LE(file) || file.read(4) != "WAVE")
        return std::nullopt;
    std::optional<quint32> byteRate;
    for (int chunk = 0; chunk < maximumChunksBeforeData; ++chunk) {
        const QByteArray id = file.read(4);
        const std::optional<quint32> size = readUInt32LE(file);
        if (id.size() != 4 || !size)
            return std::nullopt;
        const qint64 start = file.pos();
        if (id == "fmt ") {
            if (*size < 16 || !file.seek(start + 8))
                return std::nullopt;
            byteRate = readUInt32LE(file);
        } else if (id == "data") {
            if (!byteRate || *byteRate == 0)
                return std::nullopt;
            const qint64 present = std::min<qint64>(*size, file.size() - start);
            return double(present) / double(*byteRate);
        }
        // Chunks are padded to an even size.
        if (!file.seek(start + *size + (*size & 1)))
            return std::nullopt;
    }
    return std::nullopt;
}
