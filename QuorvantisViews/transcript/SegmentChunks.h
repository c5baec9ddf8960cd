// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QStringView>

// Where a segment's text is cut into the chunks the transcript page shows one row each: a text of
// at most `longest` characters stays whole; a longer one is cut after the last line break, else
// sentence end (and the space after it), else space in the second half of each `longest`
// characters, else at `longest` (never inside a surrogate pair). A dictation saved as one segment
// of a megabyte is then laid out a chunk at a time, as its rows come into view, never all at once.
// The chunks, in order, are the text.
struct SegmentChunk {
    qsizetype from = 0;
    qsizetype length = 0;

    bool operator==(const SegmentChunk &) const = default;
};

QList<SegmentChunk> segmentChunks(QStringView text, qsizetype longest);
