// SPDX-License-Identifier: GPL-3.0-or-later
#include "WavFileReader.h"

#include "WavFileError.h"

#include <QuorvantisFoundation/FileError.h>

#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Locates the format and sample data of a WAV file once, on construction, and then serves frames
// from it. The chunk walk leaves behind the data's offset and its count of whole frames, on which
// both ways of reading depend. Sequential reading advances a stored frame position, while reading
// a window of samples takes its own start and leaves that position alone. File contents are
// fetched with positioned reads, so the descriptor's own offset is neither used nor moved.
constexpr qint64 kChunkHeaderBytes = 8;
constexpr qint64 kPlainFormatBytes = 16;
// Also the most that parse() reads of a format chunk; bytes beyond it are ignored.
constexpr qint64 kExtensibleFormatBytes = 40;
constexpr quint16 kExtensibleEncoding = 0xFFFE;
// The part of the extensible sub-format GUID after its leading format tag that marks a tag given
// in the usual way (xxxxxxxx-0000-0010-8000-00aa00389b71).
constexpr char kSubFormatTail[] = "\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71";

// Does not check bounds: the caller must have two bytes at `offset`.
quint16 uint16At(const QByteArray &data, qsizetype offset)
{
    return qFromLittleEndian<quint16>(data.constData() + offset);
}

quint32 uint32At(const QByteArray &data, qsizetype offset)
{
    return qFromLittleEndian<quint32>(data.constData() + offset);
}

WavFileReader::Format parseFormat(const QByteArray &chunk)
{
    WavFileReader::Format format;
    format.encoding = uint16At(chunk, 0);
    format.channelCount = uint16At(chunk, 2);
    format.sampleRate = uint32At(chunk, 4);
    format.blockAlign = uint16At(chunk, 12);
    format.bitsPerSample = uint16At(chunk, 14);
    // The extensible form keeps the real tag in the two bytes at offset 24. It is taken only if
    // the chunk is long enough, declares at least 22 extension bytes and has the usual 14 bytes
    // after the tag; otherwise the encoding stays 0xFFFE and matches neither PCM constant. The "-
    // 1" leaves out the literal's closing zero.
    if (format.encoding == kExtensibleEncoding && chunk.size() >= kExtensibleFormatBytes && uint16At(chunk, 16) >= 22
        && std::memcmp(chunk.constData() + 26, kSubFormatTail, sizeof kSubFormatTail - 1) == 0)
        format.encoding = uint16At(chunk, 24);
    return format;
}

} // namespace

WavFileReader::WavFileReader(FileDescriptor descriptor, const QString &path)
    : m_file(std::move(descriptor))
    , m_path(path)
{
    struct stat status{};
    if (::fstat(m_file.get(), &status) != 0)
        throw FileError::fromErrno(QStringLiteral("inspect"), m_path, errno);
    parse(status.st_size);
}

void WavFileReader::parse(qint64 fileSize)
{
    const QByteArray riff = readAt(0, 12);
    // The size stored in bytes 4 to 7 is not consulted; the file's actual size bounds the walk.
    if (riff.size() < 12 || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WAVE")
        throw WavFileError();
    bool hasFormat = false;
    for (qint64 offset = 12; offset + kChunkHeaderBytes <= fileSize;) {
        const QByteArray header = readAt(offset, kChunkHeaderBytes);
        if (header.size() < kChunkHeaderBytes)
            throw WavFileError();
        const QByteArray id = header.left(4);
        // Held in 64 bits, so that adding a chunk size near the 32-bit maximum to an offset does
        // not wrap.
        const qint64 size = uint32At(header, 4);
        const qint64 body = offset + kChunkHeaderBytes;
        if (id == "fmt ") {
            if (size < kPlainFormatBytes || body + size > fileSize)
                throw WavFileError();
            m_format = parseFormat(readAt(body, std::min(size, kExtensibleFormatBytes)));
            hasFormat = true;
        } else if (id == "data") {
            // The frame count below needs blockAlign, so the format must come before the data.
            if (!hasFormat)
                throw WavFileError();
            m_dataOffset = body;
            // A header may promise more than the file holds, so only what is present counts: with
            // 1000 bytes promised, 601 present and a blockAlign of 2, there are 300 frames.
            const qint64 dataBytes = std::min(size, fileSize - body);
            // A zero blockAlign gives zero frames, which makes read() return before it divides by
            // it.
            m_frameCount = m_format.blockAlign == 0 ? 0 : dataBytes / m_format.blockAlign;
            return;
        }
        // Chunks are padded to an even length.
        offset = body + size + (size & 1);
    }
    // The walk ran out of chunks without meeting any data.
    throw WavFileError();
}

qint64 WavFileReader::readInto(char *buffer, qint64 offset, qint64 size) const
{
    qint64 filled = 0;
    // pread may deliver less than was asked or be interrupted by a signal, so this goes on until
    // the buffer is full or the file ends.
    while (filled < size) {
        const ssize_t count = ::pread(m_file.get(), buffer + filled, size_t(size - filled), off_t(offset + filled));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            throw FileError::fromErrno(QStringLiteral("read"), m_path, errno);
        }
        if (count == 0)
            break;
        filled += count;
    }
    return filled;
}

QByteArray WavFileReader::readAt(qint64 offset, qint64 size) const
{
    QByteArray data(size, Qt::Uninitialized);
    // Drops the uninitialised tail after a short read, so callers can recognise one by the array's
    // size.
    data.truncate(readInto(data.data(), offset, size));
    return data;
}

qint64 WavFileReader::read(char *buffer, qint64 frames)
{
    const qint64 wanted = std::min(frames, m_frameCount - m_framesRead);
    if (wanted <= 0)
        return 0;
    const qint64 bytes = readInto(buffer, m_dataOffset + m_framesRead * m_format.blockAlign, wanted * m_format.blockAlign);
    // A frame cut off by the end of the file is not counted, so the position stays on a frame
    // boundary.
    const qint64 read = bytes / m_format.blockAlign;
    m_framesRead += read;
    return read;
}

bool WavFileReader::hasFloatSamples() const
{
    const bool int16 = m_format.encoding == kIntegerPCM && m_format.bitsPerSample == 16;
    const bool float32 = m_format.encoding == kFloatPCM && m_format.bitsPerSample == 32;
    // Requires tightly packed frames, since readSamples() steps through them by sample size alone:
    // 16-bit stereo must have a blockAlign of 4.
    return (int16 || float32) && m_format.blockAlign == m_format.channelCount * (m_format.bitsPerSample / 8);
}

qint64 WavFileReader::readSamples(qint64 first, qint64 frames, std::vector<float> &samples) const
{
    if (!hasFloatSamples())
        throw WavFileError();
    // Cleared before the range check, so a window past the end does not leave an earlier call's
    // samples behind.
    samples.clear();
    if (first < 0 || first >= m_frameCount || frames <= 0)
        return 0;
    const qint64 wanted = std::min(frames, m_frameCount - first);
    const qint64 sampleCount = wanted * m_format.channelCount;
    const qint64 bytes = m_format.bitsPerSample / 8;
    std::vector<char> raw(size_t(sampleCount * bytes));
    const qint64 read = readInto(raw.data(), m_dataOffset + first * m_format.blockAlign, qint64(raw.size()))
        / m_format.blockAlign;
    const qint64 total = read * m_format.channelCount;
    samples.resize(size_t(total));
    for (qint64 index = 0; index < total; ++index) {
        const char *sample = raw.data() + index * bytes;
        // Dividing by 32768 maps -32768 to exactly -1 and 32767 to just under 1.
        samples[size_t(index)] = m_format.encoding == kFloatPCM
            ? qFromLittleEndian<float>(sample)
            : float(qFromLittleEndian<qint16>(sample)) / 32768.0F;
    }
    return read;
}
