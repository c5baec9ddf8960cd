// SPDX-License-Identifier: GPL-3.0-or-later
#include "ElidedSelectableLabel.h"

#include <QEvent>

#include <cmath>

ElidedSelectableLabel::ElidedSelectableLabel(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Selecting takes no focus: the keyboard walks controls only; the text reaches a screen
    // reader as the label's name, and its context menu copies it.
    setFocusPolicy(Qt::NoFocus);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedSelectableLabel::setFullText(const QString &text, const QString &tooltip)
{
    m_fullText = text;
    setToolTip(tooltip.isEmpty() ? text : tooltip);
    setAccessibleName(text);
    elide();
    updateGeometry();
}

void ElidedSelectableLabel::setElideMode(Qt::TextElideMode mode)
{
    m_elideMode = mode;
    elide();
}

QSize ElidedSelectableLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    // Rounded up: a width rounded down would cut the last character.
    const int textWidth = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(oneLine())));
    return QSize(textWidth + margins.left() + margins.right(),
                 fontMetrics().height() + margins.top() + margins.bottom());
}

QSize ElidedSelectableLabel::minimumSizeHint() const
{
    return QSize(0, sizeHint().height());
}

void ElidedSelectableLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedSelectableLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        elide();
        updateGeometry();
    }
}

QString ElidedSelectableLabel::oneLine() const
{
    // The live text of a capture has line breaks; here they show as spaces.
    QString line = m_fullText;
    for (QChar &character : line) {
        if (character == u'\n' || character == u'\r' || character == QChar::LineSeparator
            || character == QChar::ParagraphSeparator)
            character = u' ';
    }
    return line;
}

void ElidedSelectableLabel::elide()
{
    const QString shown = fontMetrics().elidedText(oneLine(), m_elideMode, contentsRect().width());
    if (shown != text())
        setText(shown);
}
