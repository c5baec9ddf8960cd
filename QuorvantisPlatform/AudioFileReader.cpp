// SPDX-License-Identifier: GPL-3.0-or-later
#include "AudioFileReader.h"

#include <QuorvantisFoundation/UserFacingError.h>

#include <sndfile.h>

namespace {

// Reads a sound file through libsndfile and turns its failures into thrown errors. The constructor
// opens the handle, and each read() continues where the previous one stopped.
UserFacingError soundFileError(SNDFILE *sound)
{
    return UserFacingError(QString::fromUtf8(sf_strerror(sound)));
}

} // namespace

AudioFileReader::AudioFileReader(FileDescriptor file)
    : m_file(std::move(file))
{
    SF_INFO info{};
    // The descriptor stays ours: libsndfile does not close it.
    m_sound = sf_open_fd(m_file.get(), SFM_READ, &info, SF_FALSE);
    // Without a handle, the null argument makes libsndfile describe the failed open.
    if (!m_sound)
        throw soundFileError(nullptr);
    m_channelCount = info.channels;
    m_frameCount = info.frames;
    m_sampleRate = info.samplerate;
}

AudioFileReader::~AudioFileReader()
{
    sf_close(m_sound);
}

qint64 AudioFileReader::read(float *buffer, qint64 frames)
{
    const sf_count_t count = sf_readf_float(m_sound, buffer, frames);
    // A short count can mean the end or a failure; only the error state tells them apart.
    if (sf_error(m_sound) != SF_ERR_NO_ERROR)
        throw soundFileError(m_sound);
    return count;
}
