// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>

// The text of one transcript segment: plain text that wraps, with `lineSpacing` px between its
// lines, selectable by pointer and keyboard (a Tab stop, with the focus ring in the `ringRoom` it
// keeps around the text). A screen reader reads it as static text with a Text interface: its
// characters, and the selection a person made, which it may also set.
class SegmentText final : public QLabel {
    Q_OBJECT

public:
    static constexpr int lineSpacing = 6;
    static constexpr int ringRoom = 3;

    explicit SegmentText(const QString &text, QWidget *parent = nullptr);

    const QString &plainText() const { return m_plainText; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_plainText;
};
