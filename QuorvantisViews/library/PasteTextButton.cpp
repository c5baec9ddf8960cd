// SPDX-License-Identifier: GPL-3.0-or-later
#include "PasteTextButton.h"

#include <QuorvantisViews/toolkit/ProductFonts.h>
#include <QuorvantisViews/toolkit/ProductMetrics.h>
#include <QuorvantisViews/toolkit/ProductPalette.h>

#include <QPainter>

// Shows a receipt's text as a flat, single-line button. The constructor stores the label with its
// whitespace collapsed, the size hints measure that string, and paintEvent shortens it to the
// current width, so text() stays uncut.
QString PasteTextButton::label(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("Text not retained") : text;
}

PasteTextButton::PasteTextButton(const QString &text, QWidget *parent)
    : QAbstractButton(parent)
{
    // One line: the text's own line breaks read as blanks.
    setText(label(text).simplified());
    setFont(productFont(ProductMetrics::body));
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

QSize PasteTextButton::sizeHint() const
{
    return { fontMetrics().horizontalAdvance(text()), fontMetrics().height() };
}

QSize PasteTextButton::minimumSizeHint() const
{
    // A zero minimum lets a layout make the cell narrower than its text.
    return { 0, fontMetrics().height() };
}

void PasteTextButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(semanticColor(SemanticColor::label, *this));
    // Shortened at each paint, so a resize needs no stored copy updated.
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text(), Qt::ElideRight, width()));
}
