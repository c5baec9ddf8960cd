// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibrarySearchIndex.h"

// Searches recordings by looking for the folded search text inside folded copies of their titles
// and texts. The three lists run in parallel: position i in each belongs to the same recording,
// which is how filtered() gets from a match back to its recording. Any change to one list must
// keep the others in step.
LibrarySearchIndex::LibrarySearchIndex(const QList<RecordingItem> &recordings)
    : m_recordings(recordings)
{
    m_foldedTitles.reserve(recordings.size());
    m_foldedTexts.reserve(recordings.size());
    for (const RecordingItem &item : recordings) {
        m_foldedTitles.append(item.title.toCaseFolded());
        m_foldedTexts.append(item.text().toCaseFolded());
    }
}

QList<RecordingItem> LibrarySearchIndex::filtered(const QString &search) const
{
    if (search.isEmpty())
        return m_recordings;
    const QString needle = search.toCaseFolded();
    QList<qsizetype> matches;
    for (qsizetype i = 0; i < m_recordings.size(); ++i) {
        if (m_foldedTitles[i].contains(needle) || m_foldedTexts[i].contains(needle))
            matches.append(i);
    }
    // A first letter typed often matches every recording: the list is then shared, not copied.
    if (matches.size() == m_recordings.size())
        return m_recordings;
    QList<RecordingItem> kept;
    kept.reserve(matches.size());
    for (const qsizetype i : std::as_const(matches))
        kept.append(m_recordings[i]);
    return kept;
}

std::optional<LibrarySearchIndex> LibrarySearchIndex::reusedFor(const QList<RecordingItem> &recordings) const
{
    if (recordings != m_recordings)
        return std::nullopt;
    LibrarySearchIndex reused = *this;
    // Equal recordings have equal folded text, so only the list is replaced; it then shares the
    // caller's storage instead of keeping the older copy alive.
    reused.m_recordings = recordings;
    return reused;
}
