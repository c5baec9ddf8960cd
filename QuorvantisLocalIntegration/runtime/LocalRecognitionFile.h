// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QUrl>

#include <functional>

struct stat;

// One runtime file of recognition (the recognizer, a model), fingerprinted by its metadata and the
// SHA-256 of its contents; and the one way local recognition reads such files, final WAVs and step
// files: opened without following a link, checked to be a regular file of bounded size, read
// through that descriptor, and proved afterwards to be still the file the path names, unchanged.
// Every refusal is LocalTranscriptionError::audio.
struct LocalRecognitionFile {
    static constexpr qint64 kMaximumBytes = 536870912;
    static constexpr qsizetype kChunkBytes = 65536;

    // What a stat(2) of a regular file tells, access and birth times left out: reading a file
    // never changes it.
    struct Metadata {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 bytes = 0;
        quint32 mode = 0; // type and permission bits
        qint64 modifiedSeconds = 0;
        qint64 modifiedNanos = 0;
        qint64 changedSeconds = 0;
        qint64 changedNanos = 0;

        static Metadata of(const struct stat &status);
        bool operator==(const Metadata &) const = default;
    };

    // Throws to stop work; called before every chunk that is hashed.
    using CancellationCheck = std::function<void()>;
    // Receives the open descriptor, which it must not close, and the file's metadata.
    using Body = std::function<void(int descriptor, const Metadata &metadata)>;

    QUrl url; // as configured, neither resolved nor standardised
    Metadata metadata;
    QByteArray sha256; // the 32-byte digest

    // Fingerprints the file at `url`, 1 byte to kMaximumBytes, links above it followed. The
    // check's own error passes through; a file that grows while it is hashed is refused.
    static LocalRecognitionFile fingerprint(const QUrl &url, const CancellationCheck &cancellationCheck);

    // The path check, with no open and no read: the path still names a regular file with this
    // metadata.
    bool unchanged() const;

    // Opens the file at `url` (O_NOFOLLOW; with `rejectSymlinkAncestors` every folder on the path
    // too), refuses anything but a regular file of 1 to `maximumBytes` bytes, runs `body` on it,
    // then proves that neither the file nor the path (nor, with `rejectSymlinkAncestors`, any
    // folder on it) changed. The body's error passes through; a body keeps its result only once
    // this returns. Returns the file's metadata.
    static Metadata withFile(const QUrl &url, qint64 maximumBytes, bool rejectSymlinkAncestors, const Body &body);

    // The whole contents of the file at `url`, links above it followed.
    static QByteArray read(const QUrl &url, qint64 maximumBytes);

    bool operator==(const LocalRecognitionFile &) const = default;
};
