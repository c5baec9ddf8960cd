// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Outbox.h"

#include <QuorvantisFoundation/StepwiseAtomicWriter.h>

#include <QString>

#include <functional>

// The file "hosted-outbox.json" of a hosted state folder, which mirrors the driver's Outbox so
// that pending work survives a quit or a crash.
class HostedOutboxDocument {
public:
    // The cap of the Library file: queued receipts hold the same texts.
    static const qint64 maximumBytes;

    explicit HostedOutboxDocument(const QString &directory);

    const QString &path() const { return m_path; }

    // The outbox on disk; empty when there is no file. Touches nothing. Throws ProductError for a
    // file above maximumBytes (seen before a byte is read), FileError for one that cannot be read
    // (a link or anything but a regular file is refused without blocking), and Outbox::decoded's
    // errors.
    Outbox read() const;

    // Replaces the file whole with `outbox`: a private temporary ".hosted-outbox-<UUID>" beside
    // it, flushed and renamed over it, then beforeOutboxDirectorySync and the folder's flush. The
    // rename is the commit point: a failure before it throws (StepwiseAtomicWriter::Failure, or
    // JsonError for an outbox that cannot be encoded) and leaves the old file; a failure after it
    // (the hook, the folder's flush) is logged and the call returns normally, since the new
    // document is in place and the caller must adopt the outbox it wrote. The next write flushes
    // the folder again.
    void persistOutbox(const Outbox &outbox) const;

    // Called after the rename, before the folder is flushed; none by default.
    std::function<void()> beforeOutboxDirectorySync;

    // How the file is written; its temporary names can be replaced by a test.
    StepwiseAtomicWriter &writer() { return m_writer; }

private:
    QString m_path;
    StepwiseAtomicWriter m_writer;
};
