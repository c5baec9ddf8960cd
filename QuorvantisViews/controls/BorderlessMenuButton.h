// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisViews/toolkit/MenuOpening.h>

#include <QToolButton>

class QMenu;

// A menu button with nothing but its label: no frame, no hover panel, no menu indicator, only the
// keyboard focus ring around it. A press opens `menu` under it; Space, Return, the Menu key,
// Shift+F10 and a screen reader's ShowMenu action open it with its first entry chosen. The menu
// is a popup (openMenu): nothing waits for it to close. It keeps the label's size; the label is a
// child widget that paints itself (and should let clicks through).
class BorderlessMenuButton final : public QToolButton {
    Q_OBJECT

public:
    static constexpr qreal focusRingRadius = 6;

    BorderlessMenuButton(QWidget *label, QMenu *menu, QWidget *parent = nullptr);

    QMenu &popupMenu() const { return *m_menu; }
    // Opens the menu under the button.
    void openPopupMenu(MenuRequest request);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    // Keeps a press on the button that closes its open menu from opening it again.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QMenu *m_menu;
};
