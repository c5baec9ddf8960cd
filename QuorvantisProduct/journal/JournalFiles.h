// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CaptureJournalManifest.h"

#include <QuorvantisFoundation/FileDescriptor.h>

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

// The file-system steps of the capture journal and its recovery, each explicit about links,
// exclusive creation and flushing. Built on the Foundation file layer; what is journal-specific
// (refusing linked ancestors, the one-link check, the storage error) lives here. Paths are
// absolute. Unless a function says otherwise, every failure throws ProductError::storage().
namespace JournalFiles {

// The canonical form of a Library folder: its existing part with every link resolved, then the
// missing components appended as they stand.
QString canonicalStateDirectory(const QString &folder);

// Whether an entry is at `path`, links not followed (a link is an entry).
bool entryExists(const QString &path);

// The names in a folder, hidden ones included, without "." and "..", in no particular order. The
// folder is opened without following a link; a failure to open or read it is thrown as the
// system's own FileError.
QStringList entryNames(const QString &folder);

// The size of an open file.
qint64 sizeOf(const FileDescriptor &file);

// Refuses `path` when it or any ancestor below "/" is a symbolic link; missing entries are fine.
void rejectLinkedAncestors(const QString &path);

// Refuses anything but a real folder reached without links. A failure to inspect the entry is
// thrown as the system's own FileError.
void requireDirectory(const QString &path);

// Creates the folder and any missing parents (0700), then flushes each new folder and its
// parent. An existing folder is left as it is and nothing is flushed. A failure to create a
// folder is thrown as the system's own FileError.
void createDirectory(const QString &path);

// Creates a new private file (0600): exclusive, no links followed, close-on-exec.
FileDescriptor createExclusive(const QString &path);

// Sets `bytes` of disk space aside for `file` without changing its size, so that a full disk is
// found before any audio depends on it. A file system that cannot set space aside is left as it
// is; any other failure (no space, a quota) is thrown as the system's own FileError naming
// `folder`.
void reserve(const FileDescriptor &file, qint64 bytes, const QString &folder);

// Opens a regular file with exactly one link, without following links, non-blocking and
// close-on-exec, read-write or read-only.
FileDescriptor openRegular(const QString &path, bool writable);

// Flushes a folder (a link there is refused).
void syncDirectory(const QString &folder);

// Writes every byte; a write that writes nothing fails.
void write(QByteArrayView bytes, const FileDescriptor &file);

// Deletes a journal folder: its audio.pcm first, then the folder with whatever is left. Deletion
// failures are thrown as the system's own FileError. Nothing is flushed afterwards.
void removeJournal(const QString &journal);

// Replaces the journal's manifest.json through a flushed staging file and flushes the folder.
void writeManifest(const CaptureJournalManifest &manifest, const QString &journal);

// Reads manifest.json (at most 16384 bytes); a manifest that does not decode throws JsonError.
CaptureJournalManifest readManifest(const QString &journal);

// The recording engine's audio folder inside a Library folder, where recorded and recovered WAV
// files lie.
QString audioFolder(const QString &libraryFolder);

// Whether `url` names a WAV file of the engine's own audio folder worth keeping: a local file
// whose canonical path lies inside `audioFolder`, regular with one link, larger than a bare
// header. Never throws.
bool isOwnedAudio(const QUrl &url, const QString &audioFolder);

// The payload length of the capture WAV at `wav` when it holds the journal's audio: a regular file
// with one link, with the canonical header of the journal's format for its size, whose payload
// begins with the first `bytes` of the journal's audio.pcm. Nothing otherwise; never throws.
std::optional<qint64> payloadHoldingJournal(const QString &wav, const FileDescriptor &journal, qint64 bytes);

// Writes the first `bytes` of the journal's audio.pcm, behind a WAV header, to `target` through a
// flushed `.partial` staging file, copying at most 65536 bytes at a time. `beforeDirectorySync`
// runs after the rename and before the folder is flushed. The journal's descriptor stays open.
void promoteWAV(const FileDescriptor &journal, qint64 bytes, const QString &target,
                const std::function<void()> &beforeDirectorySync);

// Flushes a retained file and its folder to stable storage.
void confirmDurable(const QString &path);

}
