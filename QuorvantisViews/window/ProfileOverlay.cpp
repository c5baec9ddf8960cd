// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProfileOverlay.h"

#include "ProfileCard.h"

#include <QuorvantisProduct/session/ProductSession.h>

#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr int shadowBlur = 10;
constexpr int shadowOffset = 3;
constexpr qreal shadowOpacity = 0.1;
}

ProfileOverlay::ProfileOverlay(ProductSession &session, const ViewContext &context, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_card(new ProfileCard(session, context, this))
{
    placeCard();
}

void ProfileOverlay::placeCard()
{
    const QSize size = m_card->sizeHint();
    m_card->setGeometry(leadingInset, height() - bottomInset - size.height(), size.width(), size.height());
}

void ProfileOverlay::resizeEvent(QResizeEvent *)
{
    placeCard();
}

void ProfileOverlay::mousePressEvent(QMouseEvent *event)
{
    // Clicks on the card never reach here: only those outside it.
    event->accept();
    m_session.setProfilePresented(false);
}

void ProfileOverlay::paintEvent(QPaintEvent *)
{
    // The blur as layers of the card's shape growing outwards, each adding a share of the opacity,
    // so that the shadow fades to nothing at the blur's distance.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF shape = QRectF(m_card->geometry()).translated(0, shadowOffset);
    painter.setBrush(QColor(0, 0, 0, qRound(255 * shadowOpacity / shadowBlur)));
    for (int grow = shadowBlur; grow >= 1; --grow) {
        const qreal radius = ProfileCard::radius + grow;
        painter.drawRoundedRect(shape.adjusted(-grow, -grow, grow, grow), radius, radius);
    }
}
