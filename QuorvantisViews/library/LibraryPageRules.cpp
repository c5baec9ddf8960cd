// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibraryPageRules.h"

#include "LibrarySearchIndex.h"

#include <QuorvantisViews/toolkit/DayLabel.h>

// Decides what the Library page shows as plain functions of their arguments. Day grouping takes
// two steps: libraryDays() turns times into dates, then libraryDayPlacements() compares only
// neighbouring dates, so a caller that has the dates can skip the conversion. The page's content
// takes two as well: libraryContent() picks the case and libraryEmptyText() gives the words for
// each case but the list.
QList<RecordingItem> filtered(const QList<RecordingItem> &recordings, const QString &search)
{
    return LibrarySearchIndex(recordings).filtered(search);
}

QList<QDate> libraryDays(const QList<RecordingItem> &entries, const QTimeZone &zone)
{
    QList<QDate> days;
    days.reserve(entries.size());
    for (const RecordingItem &entry : entries)
        days.append(calendarDay(entry.createdAt.toDateTime(), zone));
    return days;
}

QList<LibraryDayPlacement> libraryDayPlacements(const QList<QDate> &days)
{
    QList<LibraryDayPlacement> placements;
    placements.reserve(days.size());
    // For the days 5, 5, 4 the first entry gets a heading with 8 px above and a divider, the
    // second gets neither, and the third gets a heading with 26 px above. The last entry has no
    // next one to compare with, so it has no divider.
    for (qsizetype i = 0; i < days.size(); ++i) {
        LibraryDayPlacement placement;
        placement.heading = i == 0 || days[i - 1] != days[i];
        if (placement.heading)
            placement.headingTopPadding = i == 0 ? libraryFirstHeadingPadding : libraryLaterHeadingPadding;
        placement.divider = i + 1 < days.size() && days[i] == days[i + 1];
        placements.append(placement);
    }
    return placements;
}

QList<LibraryDayPlacement> libraryDayPlacements(const QList<RecordingItem> &entries, const QTimeZone &zone)
{
    return libraryDayPlacements(libraryDays(entries, zone));
}

// The order of the tests matters: with no entries, a typed search gives noMatch even while a
// hosted Library is still loading.
LibraryContent libraryContent(bool hasEntries, const QString &search, TranscriptionMode mode,
                              HostedAccountRestoration::Case restoration, LibraryRefreshStatus::State refresh)
{
    if (hasEntries)
        return LibraryContent::list;
    if (!search.isEmpty())
        return LibraryContent::noMatch;
    const bool hostedLoading = mode == TranscriptionMode::hosted
        && (restoration == HostedAccountRestoration::restoring || refresh == LibraryRefreshStatus::State::running);
    return hostedLoading ? LibraryContent::loading : LibraryContent::emptyLibrary;
}

LibraryEmptyText libraryEmptyText(LibraryContent content)
{
    switch (content) {
    case LibraryContent::loading:
        return { QStringLiteral("arrow.clockwise"), QStringLiteral("Loading your Library"),
                 QStringLiteral("Reconnecting your hosted account and loading saved recordings.") };
    case LibraryContent::emptyLibrary:
        return { QStringLiteral("waveform"), QStringLiteral("Your recordings live here"),
                 QStringLiteral("Start a recording to save audio and its transcript on this computer.") };
    case LibraryContent::noMatch:
        return { QStringLiteral("waveform"), QStringLiteral("No recordings found"),
                 QStringLiteral("Try a different title or a word from the transcript.") };
    case LibraryContent::list:
        break;
    }
    // Reached with LibraryContent::list, which is undefined behaviour, so callers must handle that
    // case first, as LibraryPage::refresh() does.
    Q_UNREACHABLE();
}
