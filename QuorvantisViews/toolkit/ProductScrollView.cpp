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
}

void ProductScrollView::setContent(QWidget *content)
{
    setWidget(content);
    new ScrollIndicatorSizing(m_settings, *content);
}
