// SPDX-License-Identifier: GPL-3.0-or-later
#include "GalleryProfileComposition.h"

#include <QuorvantisViews/account/ProfileMenu.h>
#include <QuorvantisViews/toolkit/ProductMaterialBackground.h>
#include <QuorvantisViews/toolkit/ProductPalette.h>
#include <QuorvantisViews/window/ProductRootView.h>

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {
// Shows the root view with the profile menu's card floating above it. The root view sits in the
// layout and fills the widget, while the card is a plain child outside the layout, so it can
// overlap and is positioned by resizeEvent(). The card paints its own background and outline
// behind the menu.
constexpr int kCardLeadingInset = 10;
constexpr int kCardBottomInset = 65;

// The profile menu on its card.
class GalleryProfileCard final : public QWidget {
public:
    static constexpr qreal radius = 12;

    GalleryProfileCard(ProductSession &session, const ViewContext &context, QWidget *parent)
        : QWidget(parent)
        , m_context(context)
    {
        setObjectName(QStringLiteral("quorvantis.gallery.profile"));
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new ProfileMenu(session, context));
        // Ties the card's size to its layout's hint, so the card follows the menu's size.
        layout->setSizeConstraint(QLayout::SetFixedSize);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A 1 px pen is centred on its path. The half pixel inset makes the stroke of a card 200
        // wide cover 0 to 200 instead of being cut off at the edges.
        const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setBrush(ProductMaterialBackground::surfaceColor(ProductMaterialBackground::Material::regular, m_context, *this));
        painter.setPen(QPen(atOpacity(Qt::black, 0.1), 1));
        painter.drawRoundedRect(outline, radius, radius);
    }

private:
    ViewContext m_context;
};
}

GalleryProfileComposition::GalleryProfileComposition(ProductSession &session, const ViewContext &context, QWidget *parent)
    : QWidget(parent)
    , m_root(new ProductRootView(session, context))
    , m_card(new GalleryProfileCard(session, context, this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_root);
    // The root view became a child after the card and so lies above it until the card is raised.
    m_card->raise();
}

void GalleryProfileComposition::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QSize card = m_card->sizeHint();
    // In a height of 700, a card 300 high gets its top at 700 - 65 - 300 = 335.
    m_card->setGeometry(kCardLeadingInset, height() - kCardBottomInset - card.height(), card.width(), card.height());
}
