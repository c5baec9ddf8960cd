// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/model/RecordingItem.h>

#include <QList>
#include <QString>

#include <optional>

// The Library's recordings prepared for searching: each title and joined transcript case-folded
// once, when the recordings change, so that a keystroke only scans.
class LibrarySearchIndex {
public:
    LibrarySearchIndex() = default;
    explicit LibrarySearchIndex(const QList<RecordingItem> &recordings);

    // The recordings, in their order, whose title or transcript contains `search` as typed (not
    // trimmed), ignoring case by Unicode case folding. An empty search keeps them all.
    QList<RecordingItem> filtered(const QString &search) const;
    // This index searching `recordings` in place of its own, when they are equal to them (the
    // Library read again unchanged); nothing otherwise.
    std::optional<LibrarySearchIndex> reusedFor(const QList<RecordingItem> &recordings) const;

private:
    QList<RecordingItem> m_recordings;
    QList<QString> m_foldedTitles;
    QList<QString> m_foldedTexts;
};
