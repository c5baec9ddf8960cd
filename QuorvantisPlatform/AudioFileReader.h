// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/FileDescriptor.h>

#include <QtGlobal>

typedef struct sf_private_tag SNDFILE;

// An audio file of any format libsndfile decodes (WAV of any encoding, FLAC, Ogg, AIFF, …), read
// from an open descriptor as interleaved float frames scaled to -1…1. The file is read from its
// start and is never held whole.
class AudioFileReader {
public:
    // Takes over `file`, open for reading. Throws UserFacingError with libsndfile's own text when
    // it cannot read the file as audio.
    explicit AudioFileReader(FileDescriptor file);
    AudioFileReader(const AudioFileReader &) = delete;
    AudioFileReader &operator=(const AudioFileReader &) = delete;
    ~AudioFileReader();

    int channelCount() const { return m_channelCount; }
    qint64 frameCount() const { return m_frameCount; }
    double sampleRate() const { return m_sampleRate; }

    // Reads at most `frames` frames (`frames` × channelCount() floats) into `buffer`: the number
    // read, 0 at the end. Throws UserFacingError with libsndfile's own text when a read fails.
    qint64 read(float *buffer, qint64 frames);

private:
    FileDescriptor m_file;
    SNDFILE *m_sound = nullptr;
    int m_channelCount = 0;
    qint64 m_frameCount = 0;
    double m_sampleRate = 0;
};
