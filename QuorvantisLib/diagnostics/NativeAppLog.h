// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <QtGlobal>

// The recording library's diagnostic log: one private file per home folder,
// "<home>/.tavro/quorvantis/Quorvantis.log", of lines "[<UTC time with milliseconds>] <message>",
// every message redacted first. One process-wide lock orders every line of every home.
namespace NativeAppLog {

// Past this size the file moves to "Quorvantis.log.1" (replacing the older one) before the line
// that would cross it is written, so the log keeps at most about twice this on disk.
inline constexpr qint64 kRotationBytes = 5 * 1024 * 1024;

// Blocks the calling thread for the file work; callable from any thread. Never fails: a line that
// cannot be written is lost and reported on standard error instead.
void write(const QString &message, const QString &homePath);

}
