// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibraryArrangement.h"

#include <QuorvantisViews/toolkit/DayLabel.h>

// Ties a list of recordings to their calendar days, the placements derived from those days and a
// map from id to position. Entries, days and placements run in parallel, so one index serves all
// three. reusedFor() swaps the entries and keeps the rest, while narrowedTo() tries that first and
// otherwise carries days over by id.
LibraryArrangement::LibraryArrangement(QList<RecordingItem> entries, const QTimeZone &zone)
    : LibraryArrangement(entries, libraryDays(entries, zone))
{
}

LibraryArrangement::LibraryArrangement(QList<RecordingItem> entries, QList<QDate> days)
    : m_entries(std::move(entries))
    , m_days(std::move(days))
    , m_placements(libraryDayPlacements(m_days))
{
    // Should an id occur twice, the later position wins.
    m_indexOf.reserve(m_entries.size());
    for (qsizetype index = 0; index < m_entries.size(); ++index)
        m_indexOf.insert(m_entries.at(index).id, int(index));
}

std::optional<LibraryArrangement> LibraryArrangement::reusedFor(const QList<RecordingItem> &entries) const
{
    // The placements follow the days and the positions the ids, nothing else of a recording.
    if (entries.size() != m_entries.size())
        return std::nullopt;
    // The arranged list itself, shared: the same recordings without comparing them.
    if (entries.constData() == m_entries.constData())
        return *this;
    for (qsizetype index = 0; index < entries.size(); ++index) {
        const RecordingItem &entry = entries.at(index);
        const RecordingItem &arranged = m_entries.at(index);
        if (entry.id != arranged.id || entry.createdAt != arranged.createdAt)
            return std::nullopt;
    }
    LibraryArrangement reused = *this;
    // Only the entries are replaced; the other lists stay implicitly shared with this arrangement.
    reused.m_entries = entries;
    return reused;
}

LibraryArrangement LibraryArrangement::narrowedTo(QList<RecordingItem> entries, const QTimeZone &zone) const
{
    if (std::optional<LibraryArrangement> whole = reusedFor(entries))
        return *std::move(whole);
    QList<QDate> days;
    days.reserve(entries.size());
    for (const RecordingItem &entry : std::as_const(entries)) {
        const int index = indexOf(entry.id);
        const bool held = index >= 0 && m_entries.at(index).createdAt == entry.createdAt;
        days.append(held ? m_days.at(index) : calendarDay(entry.createdAt.toDateTime(), zone));
    }
    // Days carry over but placements do not: they are derived again from the shorter list of days.
    return LibraryArrangement(std::move(entries), std::move(days));
}
