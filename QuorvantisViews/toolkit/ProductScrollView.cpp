// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductScrollView.h"

#include "ScrollIndicatorSizing.h"

ProductScrollView::ProductScrollView(DesktopSettings &settings, QWidget *parent)
    : QScrollArea(parent)
    , m_settings(settings)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The page's surface (a material) shows through, as behind any other part of the page.
    viewport()->setAutoFillBackground(false);
}

void ProductScrollView::setContent(QWidget *content)
{
    setWidget(content);
    content->setAutoFillBackground(false);
    new ScrollIndicatorSizing(m_settings, *content);
}
