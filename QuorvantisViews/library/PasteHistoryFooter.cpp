// SPDX-License-Identifier: GPL-3.0-or-later
#include "PasteHistoryFooter.h"

#include <QuorvantisViews/controls/ProductPlainButton.h>
#include <QuorvantisViews/toolkit/ProductFocusRing.h>
#include <QuorvantisViews/toolkit/ProductFonts.h>
#include <QuorvantisViews/toolkit/ProductMetrics.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

namespace {
// Lays the clear button out at the trailing end of the footer and paints the button's focus ring
// on the footer itself. The ring reaches past the button's rectangle, so the layout margins leave
// room for it, and an event filter on the button tells the footer when to paint again.
constexpr qreal kPasteHistoryFooterRingRadius = 4;
constexpr int kRingOutset = 3;
}

PasteHistoryFooter::PasteHistoryFooter(QWidget *parent)
    : QWidget(parent)
    , m_clear(new ProductPlainButton(QStringLiteral("Clear history\u2026")))
{
    m_clear->setObjectName(QStringLiteral("clearHistory"));
    m_clear->setFont(productFont(ProductMetrics::metadata));
    auto *layout = new QHBoxLayout(this);
    // The ring's room at the trailing end and below.
    layout->setContentsMargins(0, topPadding, kRingOutset, kRingOutset);
    layout->addStretch(1);
    layout->addWidget(m_clear);
    m_clear->installEventFilter(this);
}

bool PasteHistoryFooter::eventFilter(QObject *watched, QEvent *event)
{
    // A repaint of the button alone would leave the old ring standing around it, or a new one
    // missing.
    if (watched == m_clear && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return QWidget::eventFilter(watched, event);
}

void PasteHistoryFooter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    productFocusRing(painter, *m_clear, QRectF(m_clear->geometry()), FocusRingShape::roundedRectangle(kPasteHistoryFooterRingRadius),
                     kRingOutset);
}
