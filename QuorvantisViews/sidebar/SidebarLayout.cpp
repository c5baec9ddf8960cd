// SPDX-License-Identifier: GPL-3.0-or-later
#include "SidebarLayout.h"

#include <QuorvantisViews/toolkit/ProductFonts.h>
#include <QuorvantisViews/toolkit/ProductMetrics.h>
#include <QuorvantisViews/toolkit/SecondaryLabel.h>

#include <QVBoxLayout>

// Makes the padded containers and headings both sidebar modes are built from. Widgets are created
// without a parent here; the layout they are added to gives them one.
QWidget *addPadded(QVBoxLayout &column, QWidget *widget, QMargins padding)
{
    auto *container = new QWidget;
    auto *layout = new QVBoxLayout(container);
    layout->setContentsMargins(padding);
    layout->addWidget(widget);
    column.addWidget(container);
    return container;
}

QLabel *sidebarHeading(const QString &text)
{
    // Belongs to no parent until the caller adds it to a layout.
    auto *heading = new SecondaryLabel(text);
    heading->setFont(productFont(ProductMetrics::metadata));
    return heading;
}
