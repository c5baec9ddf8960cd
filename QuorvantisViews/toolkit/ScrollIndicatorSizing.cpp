// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScrollIndicatorSizing.h"

#include <QuorvantisPlatform/desktop/DesktopSettings.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleFactory>

namespace {
// The application's style with narrow scroll bars, for the one bar it is set on. It belongs to the
// scroll area, so that it outlives the bar: a widget still reads its style while it is destroyed.
class NarrowScrollBarStyle final : public QProxyStyle {
public:
    explicit NarrowScrollBarStyle(QAbstractScrollArea &area)
        : QProxyStyle(QStyleFactory::create(QApplication::style()->name()))
    {
        setParent(&area);
    }

    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        if (metric == PM_ScrollBarExtent)
            return ScrollIndicatorSizing::narrowExtent;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

QAbstractScrollArea *enclosingScrollArea(QWidget &widget)
{
    for (QWidget *ancestor = widget.parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto *area = qobject_cast<QAbstractScrollArea *>(ancestor))
            return area;
    }
    return nullptr;
}
}

ScrollIndicatorSizing::ScrollIndicatorSizing(DesktopSettings &settings, QWidget &content)
    : QObject(&content)
    , m_settings(&settings)
{
    content.installEventFilter(this);
    connect(&settings, &DesktopSettings::changed, this, &ScrollIndicatorSizing::applySizing);
    applySizing();
}

bool ScrollIndicatorSizing::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent() && (event->type() == QEvent::ParentChange || event->type() == QEvent::LayoutRequest))
        applySizing();
    return false;
}

void ScrollIndicatorSizing::applySizing()
{
    QAbstractScrollArea *area = enclosingScrollArea(*static_cast<QWidget *>(parent()));
    if (!area || !m_settings)
        return;
    const bool narrow = !m_settings->increasedContrast();
    if (area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
        size(*area, *area->verticalScrollBar(), narrow);
    if (area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
        size(*area, *area->horizontalScrollBar(), narrow);
}

void ScrollIndicatorSizing::size(QAbstractScrollArea &area, QScrollBar &bar, bool narrow)
{
    auto *current = dynamic_cast<NarrowScrollBarStyle *>(bar.style());
    if (bool(current) == narrow)
        return;
    if (narrow) {
        bar.setStyle(new NarrowScrollBarStyle(area));
        return;
    }
    bar.setStyle(nullptr);
    delete current;
}
