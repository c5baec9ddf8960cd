// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>

// A one-line label (line breaks show as spaces) whose text can be selected with the pointer (it is no keyboard stop), cut with "…"
// (at its tail unless told otherwise) when it is wider than the label; its tooltip and accessible
// name keep the whole text. It can shrink to nothing, so a layout gives the rest of its row to the
// other items first.
class ElidedSelectableLabel final : public QLabel {
    Q_OBJECT

public:
    explicit ElidedSelectableLabel(QWidget *parent = nullptr);

    const QString &fullText() const { return m_fullText; }
    // Shows `text` (plain text); the tooltip becomes `tooltip`, by default the text itself.
    void setFullText(const QString &text, const QString &tooltip = {});
    // Where a text too wide is cut: Qt::ElideLeft keeps its end, Qt::ElideRight its start.
    void setElideMode(Qt::TextElideMode mode);
    Qt::TextElideMode elideMode() const { return m_elideMode; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The text with its line breaks as spaces.
    QString oneLine() const;
    void elide();

    QString m_fullText;
    Qt::TextElideMode m_elideMode = Qt::ElideRight;
};
