// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/account/HostedAccountRestoration.h>
#include <QuorvantisProduct/model/LibraryRefreshStatus.h>
#include <QuorvantisProduct/model/RecordingItem.h>
#include <QuorvantisProduct/model/TranscriptionMode.h>

#include <QDate>
#include <QList>
#include <QString>
#include <QTimeZone>

// What the Library page shows, worked out from the session's state and the search text without
// any widget.

// The recordings, in their order, whose title or transcript contains `search` as typed (not
// trimmed), ignoring case by Unicode case folding. An empty search keeps them all. For one search;
// a page that searches as the user types keeps a LibrarySearchIndex.
QList<RecordingItem> filtered(const QList<RecordingItem> &recordings, const QString &search);

// How one entry of the list sits among its neighbours: a day heading above it when it begins a day,
// and a divider below it when the next entry is of the same day.
struct LibraryDayPlacement {
    bool heading = false;
    bool divider = false;
    // Space above the heading: 8 px above the first one of the list, 26 px above any later one.
    int headingTopPadding = 0;

    bool operator==(const LibraryDayPlacement &) const = default;
};

inline constexpr int libraryFirstHeadingPadding = 8;
inline constexpr int libraryLaterHeadingPadding = 26;

// Each entry's calendar day in `zone`: the conversion to the zone is what costs.
QList<QDate> libraryDays(const QList<RecordingItem> &entries, const QTimeZone &zone = QTimeZone::systemTimeZone());
// One placement per day of `days` (the entries' days, newest first), comparing neighbours.
QList<LibraryDayPlacement> libraryDayPlacements(const QList<QDate> &days);
// One placement per entry of `entries` (newest first), comparing neighbours' days in `zone`.
QList<LibraryDayPlacement> libraryDayPlacements(const QList<RecordingItem> &entries,
                                                const QTimeZone &zone = QTimeZone::systemTimeZone());

// What the page shows under its header.
enum class LibraryContent {
    list,
    loading, // a hosted Library still being reconnected or refreshed
    emptyLibrary,
    noMatch,
};

LibraryContent libraryContent(bool hasEntries, const QString &search, TranscriptionMode mode,
                              HostedAccountRestoration::Case restoration, LibraryRefreshStatus::State refresh);

// The symbol, title and detail of an empty page; not for `LibraryContent::list`.
struct LibraryEmptyText {
    QString symbol;
    QString title;
    QString detail;
};

LibraryEmptyText libraryEmptyText(LibraryContent content);
