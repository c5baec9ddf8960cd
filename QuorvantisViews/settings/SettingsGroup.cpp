// SPDX-License-Identifier: GPL-3.0-or-later
#include "SettingsGroup.h"

#include <QuorvantisViews/toolkit/ProductFonts.h>
#include <QuorvantisViews/toolkit/ProductMetrics.h>
#include <QuorvantisViews/toolkit/ProductPalette.h>

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

// Stacks a title over a content widget and strokes a rounded border around the content. The layout
// places the content, and paintEvent() takes the outline from box() each time, so no size is
// stored that could go stale.
SettingsGroup::SettingsGroup(const QString &title, QWidget *content, QWidget *parent)
    : AccessibleGroup(title, parent)
    , m_title(new QLabel(title))
    , m_content(content)
{
    m_title->setFont(productFont(ProductMetrics::body, QFont::Medium));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->addWidget(m_title);
    layout->addWidget(m_content);
}

QRect SettingsGroup::box() const
{
    // geometry() is in the parent's coordinates, which are the group's own. rect() would start at
    // 0, 0 and put the border over the title.
    return m_content->geometry();
}

void SettingsGroup::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(atOpacity(semanticColor(SemanticColor::primary, *this), borderOpacity), 1));
    painter.setBrush(Qt::NoBrush);
    // A 1 px stroke centred half a pixel in lies on the box's outermost pixels.
    painter.drawRoundedRect(QRectF(box()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
}
