// SPDX-License-Identifier: GPL-3.0-or-later
#include "MeterView.h"

#include "MeterLayout.h"

#include <QuorvantisViews/toolkit/ProductPalette.h>

#include <QAccessibleWidget>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <mutex>

namespace {
// Qt 6.4's AT-SPI bridge passes no value text on, so the value is the description too, where a
// screen reader reads it; the bridge's numeric value is the loudest level in percent. Both are
// worked out when they are asked for, not on every new level.
class MeterAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit MeterAccessible(MeterView *meter)
        : QAccessibleWidget(meter, QAccessible::Indicator)
    {
    }

    // The result travels as a bare void pointer, so the cast to the value interface must happen
    // here: that base lies at another address within the object than the first one.
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QVariant currentValue() const override { return MeterLayout::loudestPercent(meter().levels()); }
    // The value is a measurement, so a request from assistive technology to change it is ignored.
    void setCurrentValue(const QVariant &) override {}
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name)
            return QStringLiteral("Microphone level");
        if (kind == QAccessible::Value || kind == QAccessible::Description)
            return MeterLayout::accessibleValue(meter().levels());
        return QAccessibleWidget::text(kind);
    }

private:
    // The downcast holds because the constructor accepts only a MeterView.
    const MeterView &meter() const { return *static_cast<const MeterView *>(widget()); }
};

// Qt offers this factory objects of other classes too; null tells it to go on looking for another
// interface. An interface returned here belongs to Qt's accessibility cache from then on.
QAccessibleInterface *meterFactory(const QString &, QObject *object)
{
    if (auto *meter = qobject_cast<MeterView *>(object))
        return new MeterAccessible(meter);
    return nullptr;
}
}

MeterView::MeterView(QList<double> levels, QColor color, QWidget *parent)
    : QWidget(parent)
    , m_levels(std::move(levels))
    , m_color(color)
{
    // The factory list is shared by the whole process, so the first meter built registers the
    // factory for the later ones too.
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(&meterFactory); });
}

void MeterView::setLevels(QList<double> levels)
{
    m_levels = std::move(levels);
    update();
}

void MeterView::setColor(QColor color)
{
    m_color = color;
    update();
}

QList<QRectF> MeterView::barRects() const
{
    const qreal width = this->width();
    const qreal height = this->height();
    const int count = MeterLayout::barCount(width);
    const qreal barWidth = MeterLayout::barWidth(width, count);
    const qreal rowWidth = barWidth * count + MeterLayout::barSpacing * (count - 1);
    // Centres the row. It goes negative when the bars are held at their least width: at 20 px, ten
    // 1 px bars and nine gaps take 28 px, so the row starts at -4 and is cut equally on both
    // sides.
    qreal left = (width - rowWidth) / 2;
    QList<QRectF> bars;
    bars.reserve(count);
    for (int bar = 0; bar < count; ++bar) {
        const int index = MeterLayout::levelIndex(bar, int(m_levels.size()), count);
        // The index is tested before the list is read, because an empty list gives -1. Level 0
        // then yields the shortest bar, so a meter without levels still shows a row of small
        // marks.
        const qreal barHeight = MeterLayout::barHeight(index < 0 ? 0 : m_levels[index], height);
        // Half the leftover height goes above the bar: level 0.5 on a 40 px meter gives a 20 px
        // bar starting at 10.
        bars.append(QRectF(left, (height - barHeight) / 2, barWidth, barHeight));
        left += barWidth + MeterLayout::barSpacing;
    }
    return bars;
}

void MeterView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(atOpacity(m_color, 0.85));
    QPainterPath capsules;
    for (const QRectF &bar : barRects()) {
        // Taking half the smaller side keeps the ends round for flat bars too: a bar 5 px wide and
        // 2 px high gets radius 1, not 2.5.
        const qreal radius = std::min(bar.width(), bar.height()) / 2;
        capsules.addRoundedRect(bar, radius, radius);
    }
    painter.drawPath(capsules);
}
