// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/FileDescriptor.h>

#include <QString>

// Reads the audio of a RIFF/WAVE file: walks its chunks (skipping those it does not know, such as
// LIST) to the format and the data, then reads frames from the data in order. Throws WavFileError
// for a file that is not RIFF/WAVE or whose chunks are broken, FileError for the file system's
// failures; what the format holds is for the caller to judge.
class WavFileReader {
public:
    struct Format {
        // 1 for integer PCM, also when given as WAVE_FORMAT_EXTENSIBLE with the PCM sub-format.
        quint16 encoding = 0;
        quint16 channelCount = 0;
        quint32 sampleRate = 0;
        quint16 bitsPerSample = 0;
        quint16 blockAlign = 0;
    };

    static constexpr quint16 kIntegerPCM = 1;

    // Opens `descriptor`, a regular file already opened for reading, named `path` in errors.
    WavFileReader(FileDescriptor descriptor, const QString &path);

    const Format &format() const { return m_format; }
    // Whole frames in the data chunk, as far as the file holds them.
    qint64 frameCount() const { return m_frameCount; }

    // Reads up to `frames` frames into `buffer` (frames × blockAlign bytes); the number read, 0 at
    // the end of the data.
    qint64 read(char *buffer, qint64 frames);

private:
    void parse(qint64 fileSize);
    qint64 readInto(char *buffer, qint64 offset, qint64 size) const;
    QByteArray readAt(qint64 offset, qint64 size) const;

    FileDescriptor m_file;
    QString m_path;
    Format m_format;
    qint64 m_dataOffset = 0;
    qint64 m_frameCount = 0;
    qint64 m_framesRead = 0;
};
