// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QUrl>

// One recording whose audio still has to reach the service.
struct HostedAudioJob {
    // The recording's identifier exactly as the Library holds it.
    QString id;
    // The recording's audio file as the recording names it, links not resolved.
    QUrl source;

    bool operator==(const HostedAudioJob &) const = default;
};

// The upload queue's file, "audio-outbox.json": a compact JSON list of {"id", "source"} objects in
// queue order, "source" the audio file's absolute URL. An empty queue is "[]"; the file is never
// deleted.
namespace HostedAudioOutbox {

inline constexpr qint64 kMaximumFileBytes = 1'048'576;
// Its name in the hosted Library folder.
inline const QString kFileName = QStringLiteral("audio-outbox.json");

// The queue the file at `path` holds; empty when there is no file. The size is checked before
// anything is read: ProductError "The audio upload queue exceeds this app's limit." above the
// limit. A link, a FIFO (without blocking) or anything but a regular file there is a FileError; a
// file that is not a list of jobs a JsonError. Reading never changes the file.
QList<HostedAudioJob> read(const QString &path);

// Replaces the file at `path` with `jobs`, atomically and 0600, flushed with its folder (a folder
// that cannot be flushed after the rename still counts as written). A missing folder is made
// private; an existing one keeps its mode. Throws FileError when the new file is not in place.
void write(const QString &path, const QList<HostedAudioJob> &jobs);

}
