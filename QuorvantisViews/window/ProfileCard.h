// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisViews/toolkit/ViewContext.h>

#include <QWidget>

class ProductSession;
class ProfileMenu;

// The profile menu dressed as a floating card: the popover material in a rounded rectangle of
// radius 10 with a 0.5 px outline of the primary colour at 0.06. Escape while the card or anything
// in it has the focus closes the menu. The card's shadow lies outside it and is painted by the
// overlay that holds it.
class ProfileCard final : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal radius = 10;

    ProfileCard(ProductSession &session, const ViewContext &context, QWidget *parent = nullptr);

    ProfileMenu &menu() const { return *m_menu; }
    // Gives the focus to the card's first control.
    void takeFocus();

protected:
    bool event(QEvent *event) override;
    // A click on the card's surface or its labels stays in the card: only clicks outside close it.
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    ProductSession &m_session;
    ViewContext m_context;
    ProfileMenu *m_menu;
};
