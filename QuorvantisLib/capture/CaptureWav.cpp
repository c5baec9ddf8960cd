// SPDX-License-Identifier: GPL-3.0-or-later
#include "CaptureWav.h"

#include <QuorvantisLib/transcription/RecordingProvider.h>

#include <QuorvantisFoundation/SecureFiles.h>
#include <QuorvantisFoundation/UserFacingError.h>

#include <QFileInfo>

namespace {
// Builds the header of a PCM WAV file field by field and writes it in front of the samples. The
// capture entry point accepts only local files and supplies the recording format; the general
// writer makes the header, prepares the folder and then writes both parts. Errors are thrown, so a
// normal return means that every step went through.
constexpr quint32 kHeaderBytesAfterChunkSize = kWavHeaderBytes - 8;
// The six format fields written after this size: 2 + 2 + 4 + 4 + 2 + 2 bytes.
constexpr quint32 kFormatChunkBytes = 16;
constexpr quint16 kIntegerPCM = 1;
}

// Low byte first, whatever the byte order of the machine: 0x1234 is appended as 34 12.
void appendUInt16LE(QByteArray &data, quint16 value)
{
    data.append(char(value & 0xFF));
    data.append(char(value >> 8));
}

// The low half goes first, and each half is low byte first: 0x12345678 becomes 78 56 34 12.
void appendUInt32LE(QByteArray &data, quint32 value)
{
    appendUInt16LE(data, quint16(value & 0xFFFF));
    appendUInt16LE(data, quint16(value >> 16));
}

QByteArray wavHeader(quint64 payloadBytes, quint32 sampleRate, quint16 channelCount, quint16 bitsPerSample)
{
    // A larger payload would wrap the sizes around and leave a header that lies about the data.
    if (payloadBytes > kMaxWavPayloadBytes)
        throw UserFacingError(QStringLiteral("The recording is too long to save as a WAV file."),
                              QStringLiteral("recording_too_long"));
    // Loses nothing, because the check above has bounded the payload.
    const auto dataSize = quint32(payloadBytes);
    // The bytes of one frame, a sample for every channel: one channel of 16 bits gives 2.
    const auto blockAlign = quint16(channelCount * bitsPerSample / 8);

    QByteArray header;
    header.reserve(kWavHeaderBytes);
    header.append("RIFF");
    // This size leaves out the tag and the size field themselves, 8 bytes. With the 44 header
    // bytes laid out here, a payload of 48,000 gives 48,036.
    appendUInt32LE(header, dataSize + kHeaderBytesAfterChunkSize);
    header.append("WAVE");
    header.append("fmt ");
    appendUInt32LE(header, kFormatChunkBytes);
    appendUInt16LE(header, kIntegerPCM);
    appendUInt16LE(header, channelCount);
    appendUInt32LE(header, sampleRate);
    // The bytes of one second: 24,000 frames of 2 bytes give 48,000.
    appendUInt32LE(header, sampleRate * blockAlign);
    appendUInt16LE(header, blockAlign);
    appendUInt16LE(header, bitsPerSample);
    header.append("data");
    appendUInt32LE(header, dataSize);
    return header;
}

// `pcm` is only a view, so the caller's buffer must stay alive and unchanged until this returns.
void writeWAV(QByteArrayView pcm, quint32 sampleRate, quint16 channelCount, quint16 bitsPerSample,
              const QString &path)
{
    // Made before anything touches the disk: a payload too long for it writes nothing.
    const QByteArray header = wavHeader(quint64(pcm.size()), sampleRate, channelCount, bitsPerSample);
    ensurePrivateDirectory(QFileInfo(path).absolutePath());
    // Header and samples go out as two pieces of one atomic write: the PCM is never copied.
    writeAtomically(path, {QByteArrayView(header), pcm});
}

void writeCaptureWav(const QByteArray &pcm, const QUrl &destination)
{
    // Checked first, because toLocalFile gives an empty string for any other kind of URL, which is
    // no path to write to.
    if (!destination.isLocalFile())
        throw UserFacingError(QStringLiteral("The recording can only be saved to a local file."),
                              QStringLiteral("audio_destination_not_local"));
    writeWAV(pcm, RecordingProviderSessionConfiguration::sampleRate,
             RecordingProviderSessionConfiguration::channels,
             RecordingProviderSessionConfiguration::bitsPerSample, destination.toLocalFile());
}
