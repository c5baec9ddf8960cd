// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CloudAudioMetadata.h"

#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisFoundation/FileDescriptor.h>
#include <QuorvantisFoundation/Sha256.h>
#include <QuorvantisPlatform/network/HttpClient.h>

#include <QByteArray>
#include <QString>

#include <exception>

// One download of a recording's stored audio on its way into the cache, fed piece by piece on
// the thread of the transfer. The answer's head is checked before its first byte is taken; every
// piece is counted before anything else is done with it, and the first byte past the promised
// length stops it. The body goes, hashed in 65,536-byte blocks, into a private "<UUID>.part" file
// in the cache folder, which is closed and removed on every exit unless finish() moved it into
// place.
class CloudAudioDownload {
public:
    CloudAudioDownload(QString cache, CloudAudioMetadata::Verified expected, CancellationToken cancellation);
    CloudAudioDownload(const CloudAudioDownload &) = delete;
    CloudAudioDownload &operator=(const CloudAudioDownload &) = delete;
    ~CloudAudioDownload();

    // Takes one piece of the body; false stops the transfer, the reason kept for rethrowFailure().
    bool receive(const HttpReplyHead &head, QByteArrayView piece);
    // Rethrows why receive() stopped the transfer, if it did.
    void rethrowFailure() const;
    // The answer is complete: checks its head if no piece came, then the count, the digest and
    // the canonical header, and moves the file to `destination`.
    void finish(const HttpReply &reply, const QString &destination);

private:
    // Refuses a head other than a 200 of canonical WAV with the expected length and digest, then
    // creates the download file.
    void accept(const HttpReplyHead &head);
    void take(QByteArrayView piece);
    void writeBlock(QByteArrayView block);

    QString m_cache;
    CloudAudioMetadata::Verified m_expected;
    CancellationToken m_cancellation;
    bool m_accepted = false;
    QString m_path;
    FileDescriptor m_file;
    qint64 m_count = 0;
    QByteArray m_header;
    QByteArray m_block;
    Sha256 m_hash;
    std::exception_ptr m_failure;
    bool m_moved = false;
};
