// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisViews/toolkit/ProductFocusRing.h>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>

class ProductPlainButton;
class QPainter;
class QWidget;

// The keyboard focus rings a view draws round the plain buttons it holds, which draw none of their
// own (ProductPlainButton): the view paints them from its paintEvent, and is repainted whenever one
// of the buttons gains or loses the focus.
class PlainButtonRings final : public QObject {
public:
    PlainButtonRings(QWidget &view, FocusRingShape shape, int outset);

    void add(ProductPlainButton *button);
    // The focused visible button's ring, where the button lies in the view.
    void paint(QPainter &painter) const;
    // Where the focused buttons' rings lie in the view, with a pixel to spare for antialiasing.
    QRect bounds() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QRect placeOf(const ProductPlainButton &button) const;

    QWidget &m_view;
    FocusRingShape m_shape;
    int m_outset;
    QList<QPointer<ProductPlainButton>> m_buttons;
};
