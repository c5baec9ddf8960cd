// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LibraryPageRules.h"

#include <QHash>
#include <QList>
#include <QTimeZone>

#include <optional>

// The Library list's entries as the list lays them out: each one's day placement and each
// recording's position by id, worked out once for a list. The whole Library's is made off the main
// thread as the recordings arrive (LibrarySearchIndexer), so that opening the page only shows it.
// A value: copies share the work.
class LibraryArrangement {
public:
    LibraryArrangement() = default;
    // `entries` newest first; their days are those of `zone`.
    explicit LibraryArrangement(QList<RecordingItem> entries, const QTimeZone &zone = QTimeZone::systemTimeZone());

    const QList<RecordingItem> &entries() const { return m_entries; }
    const QList<LibraryDayPlacement> &placements() const { return m_placements; }
    // The position of the recording `id` in entries(); -1 when it is not listed.
    int indexOf(const QString &id) const { return m_indexOf.value(id, -1); }

    // This arrangement showing `entries` in place of its own, when they are the same recordings
    // made at the same moments in the same order (a rename, a new transcript, the Library read
    // again); nothing otherwise.
    std::optional<LibraryArrangement> reusedFor(const QList<RecordingItem> &entries) const;
    // `entries`, some of this arrangement's own in the same order (a search's matches), arranged
    // with the days worked out for this one: only an entry it does not hold as made at the same
    // moment has its day worked out again, in `zone`.
    LibraryArrangement narrowedTo(QList<RecordingItem> entries, const QTimeZone &zone = QTimeZone::systemTimeZone()) const;

private:
    LibraryArrangement(QList<RecordingItem> entries, QList<QDate> days);

    QList<RecordingItem> m_entries;
    QList<QDate> m_days;
    QList<LibraryDayPlacement> m_placements;
    QHash<QString, int> m_indexOf;
};
