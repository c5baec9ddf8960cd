// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocalPreviewWindow.h"

#include <QuorvantisFoundation/WhiteSpace.h>

#include <QStringConverter>
#include <QStringList>

#include <algorithm>

namespace {

// Slides a bounded audio buffer over the capture and builds one text from the rounds' results.
// Audio enters through append, next cuts a round from the buffer's front, and accept stores its
// text as a draft that later rounds over the same start replace; a full window turns the draft
// into committed text and moves the buffer on. Positions are byte offsets in the whole capture, so
// m_start plus the buffer's size equals m_received until endInput. The generation ties a result to
// the latest round.
constexpr qsizetype kMaximumJoinedWords = 64;
const QChar kEllipsis(0x2026);

// The words of `text`, split at Unicode white space, empty pieces dropped.
QList<QList<char32_t>> words(const QString &text)
{
    QList<QList<char32_t>> result;
    QList<char32_t> word;
    for (const char32_t codePoint : text.toUcs4()) {
        if (QChar::isSpace(codePoint)) {
            if (!word.isEmpty())
                result.append(std::exchange(word, {}));
        } else {
            word.append(codePoint);
        }
    }
    if (!word.isEmpty())
        result.append(word);
    return result;
}

// A word lower-cased and trimmed of Unicode punctuation at both ends, for comparing.
QList<char32_t> normalized(const QList<char32_t> &word)
{
    auto begin = word.cbegin();
    auto end = word.cend();
    while (begin != end && QChar::isPunct(*begin))
        ++begin;
    while (end != begin && QChar::isPunct(*(end - 1)))
        --end;
    QList<char32_t> result;
    for (auto it = begin; it != end; ++it)
        result.append(QChar::toLower(*it));
    return result;
}

QString joinedWords(const QList<QList<char32_t>> &list)
{
    QStringList texts;
    for (const QList<char32_t> &word : list)
        texts.append(QString::fromUcs4(word.constData(), word.size()));
    return texts.join(QLatin1Char(' '));
}

} // namespace

void LocalPreviewWindow::append(const QByteArray &chunk)
{
    const qint64 n = chunk.size();
    if (n == 0 || n % 2 != 0)
        return;
    m_received += n;
    if (n < kCapacityBytes) {
        const qint64 excess = m_audio.size() + n - kCapacityBytes;
        if (excess > 0) {
            m_audio.remove(0, excess);
            m_start += excess;
        }
        m_audio.append(chunk);
    } else {
        m_audio = chunk.right(kCapacityBytes);
        m_start = m_received - kCapacityBytes;
    }
}

std::optional<LocalPreviewWindow::Snapshot> LocalPreviewWindow::next(bool flushPending)
{
    const qint64 buffered = m_audio.size();
    const bool initialDue = !m_offeredInitialPreview && m_start == 0 && buffered >= kInitialPreviewBytes;
    const bool intervalDue = buffered >= kIntervalBytes && m_received - m_attempted >= kIntervalBytes;
    const bool flush = flushPending && buffered >= kIntervalBytes;
    if (!initialDue && !intervalDue && !(flush && m_attempted < m_received))
        return std::nullopt;

    beginWindow();
    m_offeredInitialPreview = true;
    // A round due only as the initial one leaves m_attempted alone: offered at 24000 bytes, it
    // lets the next come at 72000 received, not 96000.
    if (intervalDue || flush)
        m_attempted = m_received;
    ++m_generation;
    return Snapshot{.start = m_start, .audio = m_audio.left(kWindowBytes), .generation = m_generation};
}

std::optional<QString> LocalPreviewWindow::accept(const std::optional<QString> &text, const Snapshot &snapshot)
{
    const qint64 snapshotEnd = snapshot.start + snapshot.audio.size();
    // Old audio may be dropped while a round runs; its result still counts as long as the buffer
    // starts inside the audio it covered.
    if (snapshot.generation != m_generation || m_start < snapshot.start || m_start >= snapshotEnd)
        return std::nullopt;
    // Moves past the snapshot's number, so that the same round cannot be accepted twice.
    m_generation = snapshot.generation + 1;

    // Bounded before it is joined: the join takes the texts apart word by word.
    if (text && !text->isEmpty())
        m_draft = *text;
    const QString merged = bounded(join(m_committed, m_draft));
    m_coveredEnd = snapshotEnd;

    if (snapshot.audio.size() == kWindowBytes) {
        m_committed = merged;
        m_draft.clear();
        // From start 0 a full window drops 864000 bytes and keeps its last 96000 for the next
        // round; if append already dropped beyond that point, nothing more goes.
        const qint64 drop = std::max<qint64>(snapshot.start + kWindowBytes - kOverlapBytes - m_start, 0);
        m_audio.remove(0, drop);
        m_start += drop;
        m_draftStart = m_start;
        // If 1200000 bytes were received when this round was offered from start 0, the mark falls
        // back to 960000, and the 240000 bytes it left out make another round due at once.
        m_attempted = std::min(m_attempted, m_start + kOverlapBytes);
    }

    if (merged.isEmpty() || merged == m_published)
        return std::nullopt;
    m_published = merged;
    return merged;
}

void LocalPreviewWindow::endInput()
{
    m_audio.clear();
    ++m_generation;
    m_committed.clear();
    m_draft.clear();
    m_published.clear();
}

QString LocalPreviewWindow::join(const QString &left, const QString &right)
{
    if (left.isEmpty())
        return right;
    if (right.isEmpty())
        return left;
    const QList<QList<char32_t>> leftWords = words(left);
    const QList<QList<char32_t>> rightWords = words(right);
    const qsizetype longest = std::min({leftWords.size(), rightWords.size(), kMaximumJoinedWords});
    // The longest overlap wins, and the right side's spelling is kept: "the cat sat" and "Sat
    // down" match at k = 1 and give "the cat Sat down".
    for (qsizetype k = longest; k >= 1; --k) {
        const qsizetype leftFrom = leftWords.size() - k;
        bool tailEmpty = true;
        bool equal = true;
        for (qsizetype i = 0; i < k; ++i) {
            const QList<char32_t> leftWord = normalized(leftWords[leftFrom + i]);
            tailEmpty = tailEmpty && leftWord.isEmpty();
            equal = equal && leftWord == normalized(rightWords[i]);
        }
        // Words of punctuation alone normalize to nothing, so a tail made only of them would match
        // without any real overlap.
        if (tailEmpty || !equal)
            continue;
        return joinedWords(leftWords.first(leftFrom) + rightWords);
    }
    return left + QLatin1Char(' ') + right;
}

void LocalPreviewWindow::beginWindow()
{
    // With the start unmoved, the coming round covers the draft's audio again and may replace it.
    // Otherwise the draft is committed first, or that round would overwrite text whose audio is
    // partly gone.
    if (m_start == m_draftStart)
        return;
    QString merged = join(m_committed, m_draft);
    // Audio between m_coveredEnd and m_start left the buffer before an accepted round covered it;
    // the ellipsis marks that gap.
    if (m_coveredEnd < m_start && !merged.endsWith(kEllipsis))
        merged += QLatin1Char(' ') + kEllipsis;
    m_committed = bounded(merged);
    m_draft.clear();
    m_draftStart = m_start;
}

QString LocalPreviewWindow::roundText(const QString &text)
{
    return bounded(trimmedOfUnicodeWhiteSpace(text));
}

QString LocalPreviewWindow::bounded(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() <= kMaximumTextBytes)
        return text;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString tail = decoder.decode(utf8.right(kMaximumTextBytes));
    return kEllipsis + QLatin1Char(' ') + tail;
}
