// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>

// The text of a live transcript: a wrapping label, selectable by pointer and keyboard, with 5 px
// between its lines. A screen reader reads the transcript itself through the text interface.
class LiveTranscriptLabel final : public QLabel {
    Q_OBJECT

public:
    static constexpr int lineSpacing = 5;

    explicit LiveTranscriptLabel(QWidget *parent = nullptr);

    void setTranscript(const QString &transcript);
    const QString &transcript() const { return m_transcript; }

    // Hints that do not measure the text: a long transcript is laid out once per change, at the
    // width it is shown at (heightForWidth), not again at the widths a hint would try.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    QString m_transcript;
};
