// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/journal/CaptureJournalManifest.h>

#include <QString>

#include <chrono>
#include <optional>

// The one capture journal of a Library folder that another process writes, as the disk holds it.
// How far its commits trail the audio depends on how long the disk takes to flush (and, for a live
// capture, on the sound server's blocks), so crash tests read both instead of timing them.
struct LibraryJournalOnDisk {
    QString directory;
    CaptureJournalManifest manifest;
    qint64 audioBytes = 0;

    // Nothing while the folder holds no journal, more than one, or one not yet bound to a capture.
    static std::optional<LibraryJournalOnDisk> read(const QString &library);

    QString audioPath() const;
    // What recovery keeps: the committed bytes the audio file holds, in whole samples.
    qint64 recoverableBytes() const;
};

// Runs the event loop until the folder's journal has committed at least `bytes` to stable storage.
bool waitUntilJournalCommitted(const QString &library, qint64 bytes,
                               std::chrono::milliseconds timeout = std::chrono::seconds(60));
