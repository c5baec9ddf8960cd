// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProxyStyle>

// The application's style: Fusion, with two changes.
// - The controls Fusion paints (buttons, pickers, tool buttons, framed text fields, check boxes)
//   show the keyboard focus with the product's focus ring, 2 px inside their edge: Fusion's own
//   mark, a frame one pixel wide changing colour, is too faint to find.
// - The extension arrows of menu bars and tool bars, which every menu bar asks for when it is made,
//   are read from Qt's own images as the PNGs they are. Fusion adds them with QIcon::addFile, whose
//   reader guesses a file's format by loading every image-format plugin of the system first, which
//   held up the first window by several milliseconds.
class ProductStyle final : public QProxyStyle {
public:
    ProductStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;
    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;
};
