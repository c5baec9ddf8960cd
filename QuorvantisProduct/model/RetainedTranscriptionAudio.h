// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisFoundation/FileDescriptor.h>

#include <QString>
#include <QUrl>

// The fingerprint of a retained capture WAV, taken before its audio is transcribed again and once
// more afterwards to prove that it did not change meanwhile. Only the capture WAV's own canonical
// form is accepted: the 44-byte header of 24 kHz mono 16-bit PCM, then an even payload of 1 to
// 86,400,000 bytes (30 minutes) that ends the file. Immutable; equal when all three stored fields
// are.
class RetainedTranscriptionAudio {
public:
    static constexpr qint64 maximumSourceBytes = 86'400'000;
    static constexpr qint64 readBytes = 65'536;

    // Validates and hashes the file in one pass of reads of at most readBytes; blocks the calling
    // thread while it reads, so callers run it off the main thread. Every rejection throws
    // TranscriptionRetryError audioUnavailable; a failed read throws FileError; a cancellation seen
    // before a read throws CancellationError. Nothing is kept between calls.
    explicit RetainedTranscriptionAudio(const QUrl &url, const CancellationToken &cancellation = {});

    // Opens a local file for reading without following a link at its last component and without
    // waiting on a special file; only a regular file is returned. Anything else throws
    // TranscriptionRetryError audioUnavailable.
    static FileDescriptor open(const QUrl &url);

    const QUrl &url() const { return m_url; }
    // SHA-256 of the whole file and of the payload alone, 64 lower-case hexadecimal digits.
    const QString &wavSHA256() const { return m_wavSHA256; }
    const QString &sourceSHA256() const { return m_sourceSHA256; }
    qint64 sourceByteLength() const { return m_sourceByteLength; }
    // 48 bytes of payload make a millisecond.
    double durationMs() const { return double(m_sourceByteLength) / 48.0; }

    bool operator==(const RetainedTranscriptionAudio &other) const
    {
        return m_wavSHA256 == other.m_wavSHA256 && m_sourceSHA256 == other.m_sourceSHA256
            && m_sourceByteLength == other.m_sourceByteLength;
    }

private:
    QUrl m_url;
    QString m_wavSHA256;
    QString m_sourceSHA256;
    qint64 m_sourceByteLength = 0;
};
