// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/Clipboard.h>

#include <qcorotask.h>

#include <functional>

// Puts text on the clipboard without pasting it, for deliveries that only copy; true when the text
// was read back unchanged. The engine takes it at construction.
using PasteFallbackWriter = std::function<QCoro::Task<bool>(const QString &text)>;

// Writes `text` and reads it back. A failed write puts the previous contents back, but only while
// nobody else has written since: a newer copy by the user or another application is never
// overwritten. The previous contents are read first, while the caller's event loop runs on;
// `clipboard` must outlive the task.
QCoro::Task<bool> copyToClipboard(QString text, Clipboard &clipboard);

// copyToClipboard on `clipboard`, which must outlive the writer and its tasks.
PasteFallbackWriter defaultPasteFallbackWriter(Clipboard &clipboard);
