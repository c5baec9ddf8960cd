// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocalStreamInputProof.h"

#include <QuorvantisLocalIntegration/errors/LocalTranscriptionError.h>
#include <QuorvantisLocalIntegration/runtime/LocalRecognitionFile.h>

#include <QtEndian>

#include <cerrno>
#include <exception>
#include <unistd.h>

namespace {

// The proof left the frozen state, or froze to another snapshot, while a verification ran.
struct Invalidated {};

// What the caller's cancellation check threw.
struct CallerCancellation {
    // Compares streamed PCM with a finished WAV by length and SHA-256. Chunks feed a running hash
    // until the end of input freezes it into a snapshot; verification then works on a copy of that
    // snapshot and reads the file without holding the lock. Since another thread can invalidate
    // the proof meanwhile, each read is preceded by a checkpoint. Two private exception types
    // carry a lost proof and the caller's own error out of the nested calls, so that only the
    // latter reaches the caller.
    std::exception_ptr underlying;
};

[[noreturn]] void localStreamInputProofRefuse()
{
    throw LocalTranscriptionError(LocalTranscriptionError::Case::audio);
}

// One read(2), retried while interrupted; the bytes it got, 0 at the end of the file.
qint64 readSome(int descriptor, char *buffer, qint64 size)
{
    for (;;) {
        const ssize_t got = ::read(descriptor, buffer, size_t(size));
        if (got >= 0)
            return got;
        if (errno != EINTR)
            localStreamInputProofRefuse();
    }
}

// The capture's WAV header for exactly `pcmBytes` bytes of 24 kHz mono 16-bit PCM.
bool headerDescribes(const char *header, qint64 pcmBytes)
{
    const auto u32 = [header](int at) { return qFromLittleEndian<quint32>(header + at); };
    const auto u16 = [header](int at) { return qFromLittleEndian<quint16>(header + at); };
    // The RIFF size leaves out its own first 8 bytes, hence 36 rather than 44. One second of audio
    // has 48000 PCM bytes, a RIFF size of 48036 and a file of 48044 bytes.
    return QByteArrayView(header, 4) == "RIFF" && u32(4) == pcmBytes + 36 && QByteArrayView(header + 8, 8) == "WAVEfmt "
        && u32(16) == 16 && u16(20) == 1 && u16(22) == 1 && u32(24) == 24000 && u32(28) == 48000 && u16(32) == 2
        && u16(34) == 16 && QByteArrayView(header + 36, 4) == "data" && u32(40) == pcmBytes;
}

} // namespace

LocalStreamInputProof::LocalStreamInputProof()
{
    m_hash.emplace();
}

bool LocalStreamInputProof::appendPCM(QByteArrayView chunk)
{
    const std::lock_guard lock(m_lock);
    if (m_state == State::invalid)
        return false;
    // Tested before the frozen state, so an empty chunk after the end of input does not spoil the
    // proof.
    if (chunk.isEmpty())
        return true;
    if (m_state == State::frozen || chunk.size() % 2 != 0 || m_bytes + chunk.size() > kMaximumPCMBytes) {
        invalidateLocked();
        return false;
    }
    m_hash->addData(chunk);
    m_bytes += chunk.size();
    return true;
}

std::optional<LocalStreamInputProof::Snapshot> LocalStreamInputProof::inputEnded()
{
    const std::lock_guard lock(m_lock);
    // Covers both other states: m_frozen holds the snapshot when frozen and is empty when invalid.
    if (m_state != State::accepting)
        return m_frozen;
    if (m_bytes < 1) {
        invalidateLocked();
        return std::nullopt;
    }
    m_frozen = Snapshot{.pcmBytes = m_bytes, .pcmSHA256 = m_hash->result()};
    m_state = State::frozen;
    m_hash.reset();
    return m_frozen;
}

void LocalStreamInputProof::cancel()
{
    const std::lock_guard lock(m_lock);
    invalidateLocked();
}

std::optional<LocalStreamInputProof::Snapshot> LocalStreamInputProof::verifyFinalWAV(const QUrl &url,
                                                                                      const CancellationCheck &cancellationCheck)
{
    std::optional<Snapshot> expected;
    {
        const std::lock_guard lock(m_lock);
        expected = snapshotLocked();
    }
    if (!expected)
        return std::nullopt;
    try {
        checkpoint(*expected, cancellationCheck);
        QByteArray digest;
        LocalRecognitionFile::withFile(url, kMaximumWAVBytes, true, [&](int descriptor, const LocalRecognitionFile::Metadata &metadata) {
            digest = pcmDigest(descriptor, metadata.bytes, *expected, cancellationCheck);
        });
        checkpoint(*expected, cancellationCheck);
        // A file that does not match leaves the proof frozen; only a cancellation check that
        // throws invalidates it here.
        if (digest != expected->pcmSHA256)
            return std::nullopt;
        const std::lock_guard lock(m_lock);
        return snapshotLocked() == expected ? expected : std::nullopt;
    } catch (const CallerCancellation &cancellation) {
        // The wrapper keeps the caller's error apart even if it is itself a
        // LocalTranscriptionError, which would otherwise be swallowed below. No lock is held here,
        // as cancel() needs to take it.
        cancel();
        std::rethrow_exception(cancellation.underlying);
    } catch (const Invalidated &) {
        return std::nullopt;
    } catch (const LocalTranscriptionError &) {
        return std::nullopt;
    }
}

void LocalStreamInputProof::invalidateLocked()
{
    m_state = State::invalid;
    m_hash.reset();
    m_bytes = 0;
    m_frozen.reset();
}

std::optional<LocalStreamInputProof::Snapshot> LocalStreamInputProof::snapshotLocked() const
{
    return m_state == State::frozen ? m_frozen : std::nullopt;
}

void LocalStreamInputProof::checkpoint(const Snapshot &expected, const CancellationCheck &cancellationCheck)
{
    // The check runs before m_lock is taken. The stream's check takes the stream's lock, and the
    // stream calls into this class while holding that lock, so the opposite order here could
    // deadlock.
    if (cancellationCheck) {
        try {
            cancellationCheck();
        } catch (...) {
            throw CallerCancellation{std::current_exception()};
        }
    }
    const std::lock_guard lock(m_lock);
    if (snapshotLocked() != expected)
        throw Invalidated{};
}

QByteArray LocalStreamInputProof::pcmDigest(int descriptor, qint64 fileBytes, const Snapshot &expected,
                                            const CancellationCheck &cancellationCheck)
{
    if (fileBytes != expected.pcmBytes + kHeaderBytes)
        localStreamInputProofRefuse();
    char header[kHeaderBytes];
    // read() may return fewer bytes than asked for, so the header is gathered in a loop.
    for (qint64 filled = 0; filled < kHeaderBytes;) {
        checkpoint(expected, cancellationCheck);
        const qint64 got = readSome(descriptor, header + filled, kHeaderBytes - filled);
        if (got == 0)
            localStreamInputProofRefuse();
        filled += got;
    }
    if (!headerDescribes(header, expected.pcmBytes))
        localStreamInputProofRefuse();

    Sha256 hash;
    QByteArray buffer(kReadBytes, '\0');
    for (qint64 remaining = expected.pcmBytes; remaining > 0;) {
        checkpoint(expected, cancellationCheck);
        // Capping the read at `remaining` keeps trailing bytes out of the hash: 100000 bytes take
        // at least two reads, 65536 and 34464.
        const qint64 got = readSome(descriptor, buffer.data(), std::min<qint64>(remaining, kReadBytes));
        if (got == 0)
            localStreamInputProofRefuse();
        hash.addData(QByteArrayView(buffer.constData(), got));
        remaining -= got;
    }
    // A byte more means the file is longer than its header says.
    checkpoint(expected, cancellationCheck);
    // The size test at the top used metadata taken earlier; this read notices a file that has
    // grown since.
    char extra = 0;
    if (readSome(descriptor, &extra, 1) != 0)
        localStreamInputProofRefuse();
    return hash.result();
}
