// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The part of a live transcript the recorder shows: the whole of one up to `longest` characters;
// of a longer one its end, after an ellipsis, from a break between words (where segmentChunks
// cuts). A recognizer may hand over a megabyte in one live round, and the view lays out what it
// shows on the main thread: it never shows more than twice `longest`. The shown part keeps its
// start while the text grows at its end, up to twice `longest`, so that the view lays out only
// what was added; then the start moves on, and the view lays out at most `longest` again.
class LiveTranscriptTail {
public:
    // About fifty lines at the recorder's width, far more than its view shows at once.
    static constexpr qsizetype longest = 4000;
    static inline const QString ellipsis = QStringLiteral("… ");

    QString shown(const QString &text);

private:
    // Where the shown part starts in the text; 0 while it is whole.
    qsizetype m_from = 0;
};
