// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibraryArrangement.h"

LibraryArrangement::LibraryArrangement(QList<RecordingItem> entries, const QTimeZone &zone)
    : m_entries(std::move(entries))
    , m_placements(libraryDayPlacements(m_entries, zone))
{
    m_indexOf.reserve(m_entries.size());
    for (qsizetype index = 0; index < m_entries.size(); ++index)
        m_indexOf.insert(m_entries.at(index).id, int(index));
}

std::optional<LibraryArrangement> LibraryArrangement::reusedFor(const QList<RecordingItem> &entries) const
{
    // The placements follow the days and the positions the ids, nothing else of a recording.
    if (entries.size() != m_entries.size())
        return std::nullopt;
    for (qsizetype index = 0; index < entries.size(); ++index) {
        const RecordingItem &entry = entries.at(index);
        const RecordingItem &arranged = m_entries.at(index);
        if (entry.id != arranged.id || entry.createdAt != arranged.createdAt)
            return std::nullopt;
    }
    LibraryArrangement reused = *this;
    reused.m_entries = entries;
    return reused;
}
