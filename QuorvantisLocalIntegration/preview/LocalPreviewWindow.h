// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The bookkeeping of the live preview: the most recent capture PCM (24 kHz mono 16-bit, 48,000
// bytes a second) in a bounded buffer, when a recognition round is due and what it covers, and the
// running preview text merged from the rounds' results. A plain value without threads, clock or
// input and output; its owner calls it under its own lock.
class LocalPreviewWindow {
public:
    static constexpr qint64 kIntervalBytes = 72000;       // 1.5 s of new audio makes a round due
    static constexpr qint64 kInitialPreviewBytes = 24000; // 0.5 s makes the first round due
    static constexpr qint64 kWindowBytes = 960000;        // 20 s, the most one round covers
    static constexpr qint64 kOverlapBytes = 96000;        // 2 s shared by a full window and the next
    static constexpr qint64 kCapacityBytes = 1440000;     // 30 s, the most audio kept
    static constexpr qsizetype kMaximumTextBytes = 262144;

    // What one round works on.
    struct Snapshot {
        qint64 start = 0; // capture offset of the first byte of `audio`
        QByteArray audio; // at most kWindowBytes
        quint64 generation = 0;
    };

    // Adds a chunk of PCM. An odd-sized chunk is ignored whole; the oldest audio beyond the
    // capacity is dropped.
    void append(const QByteArray &chunk);

    // The round that is due, or nothing. With `flushPending` a round also comes when 1.5 s are
    // buffered and some received audio has not been asked for yet.
    std::optional<Snapshot> next(bool flushPending);

    // Merges the text a round produced (nothing when it failed), as roundText made it, into the
    // preview; the new full preview text when it changed, else nothing. A result for any but the
    // latest round is dropped.
    std::optional<QString> accept(const std::optional<QString> &text, const Snapshot &snapshot);

    // Ends input: the buffer and the texts are emptied, and no earlier round can be accepted.
    void endInput();

    // A round's text as the preview takes it: trimmed of white space and cut to its last
    // kMaximumTextBytes of UTF-8. A round can hand over a megabyte: its worker makes it so, and
    // hands it to accept, which runs on the owner's thread.
    static QString roundText(const QString &text);

    // `left` and `right` with the words that end `left` and also begin `right` written once.
    static QString join(const QString &left, const QString &right);

    const QByteArray &audio() const { return m_audio; }
    qint64 start() const { return m_start; }
    qint64 received() const { return m_received; }
    qint64 attempted() const { return m_attempted; }
    const QString &committed() const { return m_committed; }
    const QString &draft() const { return m_draft; }

private:
    void beginWindow();
    static QString bounded(const QString &text);

    QByteArray m_audio;
    qint64 m_start = 0;
    qint64 m_received = 0;
    qint64 m_attempted = 0;
    bool m_offeredInitialPreview = false;
    quint64 m_generation = 0;
    qint64 m_draftStart = 0;
    qint64 m_coveredEnd = 0;
    QString m_committed;
    QString m_draft;
    QString m_published;
};
