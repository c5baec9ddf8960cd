// SPDX-License-Identifier: GPL-3.0-or-later
#include "LiveTranscriptTail.h"

#include <QuorvantisViews/transcript/SegmentChunks.h>

namespace {
// The stretch after the cut in which the shown part starts at a break between words.
constexpr qsizetype kBreakSearch = 200;
}

QString LiveTranscriptTail::shown(const QString &text)
{
    if (text.size() <= longest) {
        m_from = 0;
        return text;
    }
    const qsizetype rest = text.size() - m_from;
    if (m_from == 0 || rest < longest / 2 || rest > 2 * longest) {
        const qsizetype cut = text.size() - longest;
        m_from = cut + segmentChunks(QStringView(text).mid(cut), kBreakSearch).front().length;
    }
    QString shown;
    shown.reserve(ellipsis.size() + text.size() - m_from);
    shown.append(ellipsis).append(QStringView(text).mid(m_from));
    return shown;
}
