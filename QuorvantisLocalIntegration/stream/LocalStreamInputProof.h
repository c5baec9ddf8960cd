// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/Sha256.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QUrl>

#include <functional>
#include <mutex>
#include <optional>

// Proves that the audio a streamed recognition heard is exactly the audio of the recording: keeps
// a running SHA-256 and byte count of the streamed 24 kHz mono 16-bit PCM, freezes them when the
// input ends, and checks that the final WAV holds exactly that PCM behind the capture's 44-byte
// header. Nothing here reports an error: a proof that cannot be made answers false or nothing, and
// becomes invalid for good. Every member may be called from any thread.
class LocalStreamInputProof {
public:
    // 2^30 bytes less the header: the WAV of the accepted audio never exceeds what verification reads.
    static constexpr qint64 kMaximumPCMBytes = 1073741780;
    static constexpr qint64 kMaximumWAVBytes = 1073741824;
    static constexpr qint64 kHeaderBytes = 44;
    static constexpr qsizetype kReadBytes = 65536;

    // The frozen proof: the count and raw 32-byte digest of all appended PCM, at least one byte.
    struct Snapshot {
        qint64 pcmBytes = 0;
        QByteArray pcmSHA256;

        bool operator==(const Snapshot &) const = default;
    };

    // Throws to stop a verification.
    using CancellationCheck = std::function<void()>;

    LocalStreamInputProof();
    LocalStreamInputProof(const LocalStreamInputProof &) = delete;
    LocalStreamInputProof &operator=(const LocalStreamInputProof &) = delete;

    // Hashes one chunk; true when it was taken or empty. A chunk after the end of input, of odd
    // length or past kMaximumPCMBytes invalidates the proof.
    bool appendPCM(QByteArrayView chunk);
    // Freezes the proof; the same snapshot on every later call. Nothing once invalid, and nothing
    // (invalidating) when no audio came.
    std::optional<Snapshot> inputEnded();
    // Invalidates the proof.
    void cancel();
    // The frozen snapshot when the WAV at `url` (no link on its path, at most kMaximumWAVBytes)
    // holds exactly that audio and the proof stayed frozen throughout; nothing otherwise, without
    // opening the file when the proof is not frozen. `cancellationCheck` runs before and after the
    // pass and before every read; its error is the only one that escapes, and invalidates the proof.
    std::optional<Snapshot> verifyFinalWAV(const QUrl &url, const CancellationCheck &cancellationCheck);

private:
    enum class State { frozen, accepting, invalid };

    // Under the lock.
    void invalidateLocked();
    std::optional<Snapshot> snapshotLocked() const;
    // Runs the caller's check, then proves the proof is still frozen at `expected`.
    void checkpoint(const Snapshot &expected, const CancellationCheck &cancellationCheck);
    // The digest of the PCM of the open WAV, or an error.
    QByteArray pcmDigest(int descriptor, qint64 fileBytes, const Snapshot &expected,
                         const CancellationCheck &cancellationCheck);

    mutable std::mutex m_lock;
    State m_state = State::accepting;    // guarded by m_lock
    std::optional<Sha256> m_hash;        // guarded by m_lock; present exactly while accepting
    qint64 m_bytes = 0;                  // guarded by m_lock
    std::optional<Snapshot> m_frozen;    // guarded by m_lock; present exactly while frozen
};
