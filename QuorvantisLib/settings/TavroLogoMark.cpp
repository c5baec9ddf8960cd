// SPDX-License-Identifier: GPL-3.0-or-later
#include "TavroLogoMark.h"

#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include <cmath>

namespace {
// Paints an SVG resource, loaded anew at each paint, into a rounded square centred in a widget of
// fixed size.
constexpr double kCornerRadius = 4;
}

TavroLogoMark::TavroLogoMark(double size, QWidget *parent)
    : QWidget(parent)
    , m_size(size)
{
    setFixedSize(sizeHint());
    setAccessibleName(QStringLiteral("Tavro"));
}

QString TavroLogoMark::resourcePath()
{
    return QStringLiteral(":/quorvantis/library/TavroLogo.svg");
}

QSize TavroLogoMark::sizeHint() const
{
    // Rounded up so that a fractional mark still fits: 20.5 gives a side of 21, and paintEvent()
    // then leaves 0.25 on each side.
    const int side = int(std::ceil(m_size));
    return { side, side };
}

void TavroLogoMark::paintEvent(QPaintEvent *)
{
    QSvgRenderer logo(resourcePath());
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QRectF frame((width() - m_size) / 2, (height() - m_size) / 2, m_size, m_size);
    QPainterPath corners;
    corners.addRoundedRect(frame, kCornerRadius, kCornerRadius);
    painter.setClipPath(corners);

    QSizeF fitted = logo.defaultSize();
    // Grows or shrinks the logo until one side fills the frame: a 100 by 50 logo in a frame of 20
    // becomes 20 by 10, centred below.
    fitted.scale(frame.size(), Qt::KeepAspectRatio);
    const QRectF drawn(frame.center().x() - fitted.width() / 2, frame.center().y() - fitted.height() / 2,
                       fitted.width(), fitted.height());
    logo.render(&painter, drawn);
}
