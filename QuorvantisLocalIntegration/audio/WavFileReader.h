// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/FileDescriptor.h>

#include <QString>

#include <vector>

// Reads the audio of a RIFF/WAVE file: walks its chunks (skipping those it does not know, such as
// LIST) to the format and the data, then reads frames from the data in order, or samples as floats
// from any window of frames. Throws WavFileError
// for a file that is not RIFF/WAVE or whose chunks are broken, FileError for the file system's
// failures; what the format holds is for the caller to judge.
class WavFileReader {
public:
    struct Format {
        // 1 for integer PCM, 3 for floating-point PCM, also when given as WAVE_FORMAT_EXTENSIBLE
        // with that sub-format.
        quint16 encoding = 0;
        quint16 channelCount = 0;
        quint32 sampleRate = 0;
        quint16 bitsPerSample = 0;
        quint16 blockAlign = 0;
    };

    static constexpr quint16 kIntegerPCM = 1;
    static constexpr quint16 kFloatPCM = 3;

    // Opens `descriptor`, a regular file already opened for reading, named `path` in errors.
    WavFileReader(FileDescriptor descriptor, const QString &path);

    const Format &format() const { return m_format; }
    // Whole frames in the data chunk, as far as the file holds them.
    qint64 frameCount() const { return m_frameCount; }

    // Reads up to `frames` frames into `buffer` (frames × blockAlign bytes); the number read, 0 at
    // the end of the data.
    qint64 read(char *buffer, qint64 frames);

    // Whether readSamples() can hand out this file's samples: 16-bit integer or 32-bit float PCM,
    // each frame one sample per channel.
    bool hasFloatSamples() const;
    // Reads up to `frames` frames from frame `first` of the data into `samples` (resized to what was
    // read), interleaved by channel: 16-bit integers scaled to -1...1, floats as stored, also when
    // they are not finite. Returns the number of frames read: fewer at the end of the data, 0 past
    // it. Independent of read()'s position. Throws WavFileError when !hasFloatSamples().
    qint64 readSamples(qint64 first, qint64 frames, std::vector<float> &samples) const;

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
