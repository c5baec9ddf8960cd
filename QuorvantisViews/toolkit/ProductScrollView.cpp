// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductScrollView.h"

#include "ScrollIndicatorSizing.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

// Makes a frameless vertical scroll area that lets the surface behind it show. setContent hands a
// widget to the scroll area and attaches the rule for the size of the bars to it. centring wraps a
// page's column in layouts that hold it in the middle at the top, then passes the wrapper through
// setContent.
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
    // This must follow setWidget(), which turns the content's background filling on.
    content->setAutoFillBackground(false);
    new ScrollIndicatorSizing(m_settings, *content);
}

ProductScrollView *ProductScrollView::centring(QWidget *column, DesktopSettings &settings)
{
    auto *content = new QWidget;
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    // With 1000 against 1 on each side the column takes nearly all the width until it reaches its
    // maximum. A column limited to 600 px in a row of 1000 leaves 200 px on either side.
    row->addWidget(column, 1000);
    row->addStretch(1);
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->addLayout(row);
    // Takes the spare height, so a column shorter than the view stays at the top.
    contentLayout->addStretch();
    auto *view = new ProductScrollView(settings);
    view->setContent(content);
    view->setFocusPolicy(Qt::NoFocus);
    return view;
}
