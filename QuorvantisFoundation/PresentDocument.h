// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/ReadOnlyMapping.h>

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// The bytes of the document at `path`, or nothing when no file is there. The size is known before
// anything is read: a regular file over `maximumBytes` goes to `refuseOversized`, which throws the
// owner's own error, and is never taken in. A link, a FIFO or any other thing in the file's place is
// refused by the read itself (readCapped), as is a file that grew past the limit meanwhile. Throws
// FileError when the place cannot be inspected or read.
std::optional<QByteArray> readPresentDocument(const QString &path, qint64 maximumBytes,
    const std::function<void()> &refuseOversized);
// The same document mapped read-only rather than read (mapCapped), for a large document that is
// parsed once and let go: exactly the bytes the file has once it is open.
std::optional<ReadOnlyMapping> mapPresentDocument(const QString &path, qint64 maximumBytes,
    const std::function<void()> &refuseOversized);
