// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProfileCard.h"

#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisViews/account/ProfileMenu.h>
#include <QuorvantisViews/toolkit/FirstTabStop.h>
#include <QuorvantisViews/toolkit/ProductMaterialBackground.h>
#include <QuorvantisViews/toolkit/ProductPalette.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr qreal outlineWidth = 0.5;
constexpr qreal profileCardOutlineOpacity = 0.06;

// Casts without looking at the type, so callers must first check for a key event; Escape with a
// modifier such as Shift does not match.
bool isEscape(const QEvent *event)
{
    return static_cast<const QKeyEvent *>(event)->key() == Qt::Key_Escape
        && static_cast<const QKeyEvent *>(event)->modifiers() == Qt::NoModifier;
}
}

ProfileCard::ProfileCard(ProductSession &session, const ViewContext &context, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_context(context)
    , m_menu(new ProfileMenu(session, context))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The menu was made without a parent; adding it to the card's layout makes it the card's
    // child, deleted with it.
    layout->addWidget(m_menu);
    // Holds the card at the menu's size hint, the same size ProfileOverlay reads to place it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void ProfileCard::takeFocus()
{
    // Without a tab stop the card itself takes the focus, so Escape still arrives here.
    QWidget *first = firstTabStop(*this);
    (first ? first : this)->setFocus(Qt::PopupFocusReason);
}

bool ProfileCard::event(QEvent *event)
{
    // Escape reaches the card from whichever row has the focus; claiming it before shortcuts run
    // keeps a window-wide Escape (the settings sidebar's) from taking it.
    if (event->type() == QEvent::ShortcutOverride && isEscape(event)) {
        // Accepting only claims the key: Qt then delivers it as a KeyPress, and the branch below
        // does the closing.
        event->accept();
        return true;
    }
    if (event->type() == QEvent::KeyPress && isEscape(event)) {
        m_session.setProfilePresented(false);
        return true;
    }
    return QWidget::event(event);
}

void ProfileCard::mousePressEvent(QMouseEvent *event)
{
    // An ignored press would go on to the parent, and ProfileOverlay closes the menu on any press
    // it gets.
    event->accept();
}

void ProfileCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ProductMaterialBackground::surfaceColor(ProductMaterialBackground::Material::popover, m_context, *this));
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
    // The outline lies inside the card's edge, over the material.
    const qreal inset = outlineWidth / 2;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(atOpacity(semanticColor(SemanticColor::primary, *this), profileCardOutlineOpacity), outlineWidth));
    // The pen is centred on its path, so moving in by half its width (0.25 px, radius 9.75) keeps
    // the whole stroke inside the card.
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), radius - inset, radius - inset);
}
