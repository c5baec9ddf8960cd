// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScrollIndicatorSizing.h"

#include <QuorvantisPlatform/desktop/DesktopSettings.h>

#include "ProductPalette.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionSlider>

#include <algorithm>

namespace {
// The name of the style the application draws with, under the proxy it may be wrapped in.
QString applicationStyleName()
{
    const QStyle *style = QApplication::style();
    if (const auto *proxy = qobject_cast<const QProxyStyle *>(style))
        style = proxy->baseStyle();
    return style->name();
}

// The application's style with narrow scroll bars, for the one bar it is set on. It belongs to the
// scroll area, so that it outlives the bar: a widget still reads its style while it is destroyed.
class NarrowScrollBarStyle final : public QProxyStyle {
public:
    explicit NarrowScrollBarStyle(QAbstractScrollArea &area)
        : QProxyStyle(QStyleFactory::create(applicationStyleName()))
    {
        setParent(&area);
    }

    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        if (metric == PM_ScrollBarExtent)
            return ScrollIndicatorSizing::narrowExtent;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    // An overlay scroller: no track and no arrows, the page showing through, and a rounded thumb
    // in the primary colour of the bar's appearance, darker while pointed at or dragged.
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget) const override
    {
        const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
        if (control != CC_ScrollBar || !bar) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        const QRect slider = subControlRect(CC_ScrollBar, bar, SC_ScrollBarSlider, widget);
        if (slider.isEmpty() || bar->minimum == bar->maximum)
            return;
        const bool emphasised = (bar->activeSubControls & SC_ScrollBarSlider)
            && (bar->state & (State_MouseOver | State_Sunken));
        const qreal inset = 1.5;
        const QRectF thumb = QRectF(slider).adjusted(inset, inset, -inset, -inset);
        const qreal radius = std::min(thumb.width(), thumb.height()) / 2;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(atOpacity(semanticColor(SemanticColor::primary, colorSchemeOf(bar->palette)),
                                    emphasised ? 0.55 : 0.38));
        painter->drawRoundedRect(thumb, radius, radius);
        painter->restore();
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
