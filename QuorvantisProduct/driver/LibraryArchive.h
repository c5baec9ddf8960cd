// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/model/PasteReceipt.h>
#include <QuorvantisProduct/model/RecordingItem.h>

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The recordings and the paste history of one Library folder, as its library.json holds them:
// one compact JSON object, "recordings" before "receipts", each element in its own JSON form.
struct LibraryArchive {
    // A file larger than this is refused unread; it stays as it is.
    static constexpr qint64 maximumFileBytes = 256 * 1024 * 1024;

    QList<RecordingItem> recordings;
    QList<PasteReceipt> receipts;

    // Both members are required: a missing one, null, another type or one element that fails its
    // own rules throws JsonError, and nothing is loaded.
    static LibraryArchive fromJson(const QByteArray &bytes);
    // The whole document, byte for byte as Qt's compact JSON of each element's toJson() gives it.
    void writeJson(json::Writer &writer) const;

    // library.json of `directory`, or nothing when there is no such file; a file that cannot be
    // read or decoded throws and is left untouched.
    static std::optional<LibraryArchive> read(const QString &directory);
    // Replaces library.json of `directory` with this archive: a complete private file, flushed,
    // or the old one stays. A missing folder is created private; an existing one keeps its mode.
    void write(const QString &directory) const;

    static QString filePath(const QString &directory);

    bool operator==(const LibraryArchive &) const = default;
};
