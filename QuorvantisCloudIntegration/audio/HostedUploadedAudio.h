// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSet>
#include <QString>

// The recordings whose audio the service has confirmed, "audio-uploaded.json": a compact JSON list
// of identifier keys (HostedIdentifier::key), sorted. A recording of the list has a copy on the
// service; any other recording with audio on this computer has it here alone.
namespace HostedUploadedAudio {

inline constexpr qint64 kMaximumFileBytes = 1'048'576;
// Its name in the hosted Library folder.
inline const QString kFileName = QStringLiteral("audio-uploaded.json");

// The keys the file at `path` holds; empty when there is no file. Throws ProductError above the
// size limit, FileError for anything but a regular file there, JsonError for a file that is not a
// list of texts. Reading never changes the file.
QSet<QString> read(const QString &path);

// Replaces the file at `path` with `keys`, atomically and 0600, as the upload queue is written.
// Throws FileError when the new file is not in place.
void write(const QString &path, const QSet<QString> &keys);

}
