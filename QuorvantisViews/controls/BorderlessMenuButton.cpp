// SPDX-License-Identifier: GPL-3.0-or-later
#include "BorderlessMenuButton.h"

#include "BorderlessMenuButtonAccessible.h"

#include <QuorvantisViews/toolkit/ProductFocusRing.h>

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

// Turns a bare label into a button that opens a popup menu. Pointer presses, clicks from the
// keyboard and the context-menu key all end in openPopupMenu(), which differs only in the request
// it passes on. The constructor also filters the menu's events, because the press that closes an
// open menu reaches the menu first and could otherwise be replayed to the button and open it
// again.
BorderlessMenuButton::BorderlessMenuButton(QWidget *label, QMenu *menu, QWidget *parent)
    : QToolButton(parent)
    , m_menu(menu)
{
    exposeMenuButtonAction();
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label, 0, Qt::AlignCenter);
    // Space and Return click the button (DesktopKeyboardHabits); the pointer opens it on press.
    connect(this, &QAbstractButton::clicked, this, [this] { openPopupMenu(MenuRequest::keyboard); });
    m_menu->installEventFilter(this);
}

void BorderlessMenuButton::openPopupMenu(MenuRequest request)
{
    // Clears the mark left by an earlier closing press, so a later press elsewhere is replayed as
    // usual. While the menu is still visible the mark must stay, as it belongs to the press now
    // closing it.
    if (!m_menu->isVisible())
        m_menu->setAttribute(Qt::WA_NoMouseReplay, false);
    openMenu(*m_menu, mapToGlobal(rect().bottomLeft()), request);
}

QSize BorderlessMenuButton::sizeHint() const
{
    return layout()->sizeHint();
}

QSize BorderlessMenuButton::minimumSizeHint() const
{
    return sizeHint();
}

void BorderlessMenuButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    productFocusRing(painter, *this, rect(), FocusRingShape::roundedRectangle(focusRingRadius), 0);
}

void BorderlessMenuButton::mousePressEvent(QMouseEvent *event)
{
    // A left press is not passed to the base class, so the button never goes down and its release
    // emits no clicked(), which would open the menu a second time.
    if (event->button() != Qt::LeftButton) {
        QToolButton::mousePressEvent(event);
        return;
    }
    openPopupMenu(MenuRequest::pointer);
}

void BorderlessMenuButton::contextMenuEvent(QContextMenuEvent *event)
{
    // A right click is left to the parent; only the keyboard's request opens this menu.
    if (event->reason() == QContextMenuEvent::Keyboard)
        openPopupMenu(MenuRequest::keyboard);
    else
        event->ignore();
}

bool BorderlessMenuButton::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_menu && event->type() == QEvent::MouseButtonPress) {
        const auto &press = static_cast<const QMouseEvent &>(*event);
        // The press arrives in the menu's coordinates, so it is compared with the button through
        // global ones. The event is still passed on, and the menu closes as usual.
        if (rect().contains(mapFromGlobal(press.globalPosition().toPoint())))
            m_menu->setAttribute(Qt::WA_NoMouseReplay);
    }
    return QToolButton::eventFilter(watched, event);
}
