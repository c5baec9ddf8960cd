// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <QtGlobal>

// The recording library's diagnostic log: one private file per home folder,
// "<home>/.tavro/quorvantis/Quorvantis.log", of lines "[<UTC time with milliseconds>] <message>",
// every message redacted first. The process's background-writes thread writes every line of every
// home, in the order they were handed over, so that no caller waits on the disk (the main thread
// logs too).
namespace NativeAppLog {

// Past this size the file moves to "Quorvantis.log.1" (replacing the older one) before the line
// that would cross it is written, so the log keeps at most about twice this on disk.
inline constexpr qint64 kRotationBytes = 5 * 1024 * 1024;

// Stamps the line with the time of the call and hands it to the log's thread; returns at once,
// callable from any thread. Never fails: a line that cannot be written is lost and reported on
// standard error instead. Lines still waiting when the process ends are lost.
void write(const QString &message, const QString &homePath);

// Blocks until every line handed over before the call has been written or reported lost.
void waitForWrites();

}
