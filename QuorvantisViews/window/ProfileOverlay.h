// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisViews/toolkit/ViewContext.h>

#include <QWidget>

class ProductSession;
class ProfileCard;

// The profile menu over the whole window: a transparent surface that takes every click outside
// the card and closes the menu, and the card 8 px from the leading edge and 50 px above the bottom,
// with its shadow (black at 0.1, blur 10, 3 px down). It appears and goes without animation and
// takes the focus when it appears. Its owner sizes it to the window.
class ProfileOverlay final : public QWidget {
    Q_OBJECT

public:
    static constexpr int leadingInset = 8;
    static constexpr int bottomInset = 50;

    ProfileOverlay(ProductSession &session, const ViewContext &context, QWidget *parent = nullptr);

    ProfileCard &card() const { return *m_card; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeCard();

    ProductSession &m_session;
    ProfileCard *m_card;
};
