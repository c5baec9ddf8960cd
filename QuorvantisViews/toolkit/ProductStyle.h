// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QPalette>
#include <QProxyStyle>

// The application's style: Fusion, with three changes.
// - The controls Fusion paints (buttons, pickers, tool buttons, framed text fields, check boxes)
//   show the keyboard focus with the product's focus ring, 2 px inside their edge: Fusion's own
//   mark, a frame one pixel wide changing colour, is too faint to find.
// - The extension arrows of menu bars and tool bars, which every menu bar asks for when it is made,
//   are read from Qt's own images as the PNGs they are. Fusion adds them with QIcon::addFile, whose
//   reader guesses a file's format by loading every image-format plugin of the system first, which
//   held up the first window by several milliseconds.
// - Sliders are drawn with one palette for each set of colours. Fusion keeps a slider's images in
//   the pixmap cache under the identity of the palette it was drawn with, and each widget under a
//   window with a palette of its own holds a copy of its own: the playback slider made for every
//   recording shown would otherwise add images that are never drawn again, until the cache is full.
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

private:
    // The first palette seen with the colours of `palette`.
    const QPalette &sharedPalette(const QPalette &palette) const;

    // The most distinct palettes kept: a window's light and dark one and those a few views set.
    static constexpr qsizetype kSharedPalettes = 8;
    mutable QList<QPalette> m_sharedPalettes;
};
